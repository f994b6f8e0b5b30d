// The scene nodes that show text: a rich text node painting its own layout
// (kept on the node for the pointer and search), and a single-style text node.
// Peers' text is only ever drawn as canvas text; peers' colours pass the CSS
// colour check first.

import Konva from 'konva';
import { plainTextFromBlocks, type RichTextBlock } from '$lib/editor/blocks/model';
import { safeCssColor } from '$lib/editor/marks/css';
import { fontStyleString, inkColor, type TextStyle } from './appearance';
import { NODE_ATTRS, NODE_NAMES } from './element-base';
import { layoutElementText, paintRichText, TASK_BOX_STYLE, toLayoutStyle, type PaintContext } from './rich-text';

export function buildRichTextNode(
  blocks: readonly RichTextBlock[],
  style: TextStyle,
  linkColor: string | null | undefined,
  listening: boolean,
  accent?: string | null
): Konva.Shape {
  const placed = layoutElementText(blocks, style, linkColor);
  const layoutStyle = toLayoutStyle(style, linkColor);
  const accentColour = safeCssColor(accent) ?? TASK_BOX_STYLE.fallbackAccent;
  // The attributes the controller reads go in with the rest: set at construction they fire no change events.
  return new Konva.Shape({
    name: NODE_NAMES.elementText,
    x: style.box.x,
    y: style.box.y,
    width: style.box.width,
    height: placed.height,
    listening,
    [NODE_ATTRS.richLayout]: placed.layout,
    [NODE_ATTRS.richOffsetY]: placed.offsetY,
    [NODE_ATTRS.richPlainText]: plainTextFromBlocks(blocks),
    [NODE_ATTRS.richFontSize]: style.fontSize,
    sceneFunc(context) {
      paintRichText(context as unknown as PaintContext, placed, layoutStyle, accentColour);
    },
    hitFunc(context, shape) {
      context.beginPath();
      context.rect(0, 0, shape.width(), shape.height());
      context.closePath();
      context.fillStrokeShape(shape);
    }
  });
}

export function buildPlainTextNode(text: string, style: TextStyle, extra: Konva.TextConfig = {}): Konva.Text {
  const config: Konva.TextConfig = {
    x: style.box.x,
    y: style.box.y,
    width: style.box.width,
    text,
    fontSize: style.fontSize,
    fontFamily: style.fontFamily,
    fontStyle: fontStyleString(style),
    align: style.align,
    verticalAlign: style.verticalAlign,
    lineHeight: style.lineHeight,
    fill: safeCssColor(style.color) ?? inkColor(),
    wrap: 'word'
  };
  if (style.box.height !== undefined) config.height = style.box.height;
  return new Konva.Text({ ...config, ...extra });
}
