// The one sanitiser of the HTML that peers, files and users can shape: a
// version's text, the trash previews, markdown read back, view templates.
// DOMPurify does the parsing and the removal; what it may keep is learned
// from the rich-text schema itself (what its nodes and marks write for a
// specimen of each, and the tags and attributes their parse rules read), so
// the allow-list cannot drift from the schema. Addresses, image sources and
// styles then pass our own checks as hooks.

import { getSchema, type AnyExtension, type JSONContent } from '@tiptap/core';
import { DOMSerializer, Node as PmNode, type Schema } from '@tiptap/pm/model';
import createDOMPurify, { type Config, type DOMPurify } from 'dompurify';
import { relativePageAddress, sanitizeLinkAddress } from '../blocks/links';
import { safeImageSource } from '../history/image-source';
import { PropertyField } from '../nodes/property-field';
import { richTextExtensions, richTextSchema } from './rich-text';
import { schemaSpecimen, writeOnlySpecimen } from './specimen';

export type HtmlPolicy = { tags: readonly string[]; attributes: readonly string[] };

/** Never kept, whatever a schema says: what runs, loads, submits or hides markup from the parser. */
const forbiddenTags = [
  'script', 'style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'form', 'textarea', 'select', 'button', 'link', 'meta',
  'base', 'svg', 'math', 'template', 'noscript', 'audio', 'source', 'track', 'portal', 'noembed', 'noframes', 'xmp', 'plaintext', 'title'
];
/** Removed with everything inside, beside DOMPurify's own list. */
const droppedWithContent = ['object', 'embed', 'applet', 'form', 'textarea', 'select', 'button', 'portal', 'source', 'track'];
/** Wrappers the browser's parser puts around table rows, which the schema's parser walks through. */
const tableWrappers = ['thead', 'tbody', 'tfoot'];

const safeName = (name: string) => /^(?:[a-z][a-z0-9]*|data-[a-z0-9-]+|aria-[a-z]+)$/.test(name) && !name.startsWith('on');
/** Attributes that hold an address: they keep only what our checks accept. */
const isAddress = (name: string) => name === 'href' || name === 'src' || name.endsWith('-src') || name.endsWith('-href');

/** The tag and attribute names of the parse rules' selectors (`span[data-mention]`, `li[data-type="taskItem"]`). */
function readByRules(schema: Schema, tags: Set<string>, attributes: Set<string>): void {
  for (const type of [...Object.values(schema.nodes), ...Object.values(schema.marks)]) {
    for (const rule of type.spec.parseDOM ?? []) {
      if (!('tag' in rule) || typeof rule.tag !== 'string') continue;
      for (const selector of rule.tag.split(',')) {
        const tag = /^\s*([a-z][a-z0-9]*)/i.exec(selector)?.[1];
        if (tag) tags.add(tag.toLowerCase());
        for (const match of selector.matchAll(/\[\s*([a-z][a-z0-9-]*)/gi)) attributes.add(match[1].toLowerCase());
      }
    }
  }
}

/** The tag and attribute names the schema writes for `specimens`. */
function writtenBySchema(schema: Schema, specimens: readonly JSONContent[], tags: Set<string>, attributes: Set<string>): void {
  const serializer = DOMSerializer.fromSchema(schema);
  // An inert document: an image written into the page's own one would be
  // fetched at once, and the specimen's address is not on this machine.
  const inert = document.implementation.createHTMLDocument('');
  for (const specimen of specimens) {
    const fragment = serializer.serializeFragment(PmNode.fromJSON(schema, specimen).content, { document: inert });
    const walker = inert.createTreeWalker(fragment, 1);
    for (let element = walker.nextNode() as Element | null; element; element = walker.nextNode() as Element | null) {
      tags.add(element.localName);
      for (const attribute of element.attributes) attributes.add(attribute.name.toLowerCase());
    }
  }
}

/** What a schema's HTML may hold; needs a DOM. */
export function policyOfSchema(schema: Schema, specimens: readonly JSONContent[]): HtmlPolicy {
  const tags = new Set<string>(tableWrappers);
  const attributes = new Set<string>();
  writtenBySchema(schema, specimens, tags, attributes);
  readByRules(schema, tags, attributes);
  return {
    tags: [...tags].filter((tag) => safeName(tag) && !forbiddenTags.includes(tag)).sort(),
    attributes: [...attributes].filter(safeName).sort()
  };
}

// Inline styles are only our own colours, widths and custom properties: no
// address, no expression, no escape that could hide one.
const safeStyle = (value: string) => !/url\s*\(|expression|@import|\\|javascript:|behavior|-moz-binding|image-set/i.test(value);

/** The value an attribute keeps after our checks, or null to drop it. */
function checkedValue(element: Element, name: string, value: string): string | null {
  const tag = element.localName;
  // A relative markdown file names a page of the workspace: a link, never
  // handed to the system opener.
  if (name === 'href') return tag === 'a' ? (sanitizeLinkAddress(value) ?? relativePageAddress(value)) : null;
  if (isAddress(name)) return name === 'src' && tag !== 'img' ? null : safeImageSource(value);
  if (name === 'style') return safeStyle(value) ? value : null;
  if (name === 'target') return value === '_blank' ? value : null;
  if (name === 'contenteditable') return 'false';
  if (tag === 'input' && name === 'type') return value.toLowerCase() === 'checkbox' ? value : null;
  if (/^\s*(?:javascript|vbscript|data)\s*:/i.test(value)) return null;
  return value;
}

function purifierFor(policy: HtmlPolicy): { purifier: DOMPurify; config: Config } {
  const purifier = createDOMPurify(window);
  purifier.addHook('uponSanitizeElement', (node, data) => {
    // Only the task item's check box is an input of ours.
    if (data.tagName === 'input' && (node as Element).getAttribute?.('type')?.toLowerCase() !== 'checkbox') node.parentNode?.removeChild(node);
  });
  purifier.addHook('uponSanitizeAttribute', (node, data) => {
    const kept = checkedValue(node, data.attrName, data.attrValue);
    if (kept === null) data.keepAttr = false;
    else data.attrValue = kept;
  });
  purifier.addHook('afterSanitizeAttributes', (node) => {
    if (node.localName === 'a' && node.getAttribute('target') === '_blank') node.setAttribute('rel', 'noopener noreferrer nofollow');
  });
  const config: Config = {
    ALLOWED_TAGS: [...policy.tags],
    ALLOWED_ATTR: [...policy.attributes],
    ALLOW_DATA_ATTR: false,
    ALLOW_UNKNOWN_PROTOCOLS: false,
    // The hooks already checked every address; this is the same rule once more.
    // The last form is a relative markdown file (no scheme), checked further by the attribute hook.
    ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|ombrel-asset:|\/ombrel-asset\/|data:image\/(?:png|jpeg|gif|webp|avif|bmp);|[^:]*\.md$)/i,
    // Only addresses are judged as addresses: a title or a frame's name may hold a colon.
    ADD_URI_SAFE_ATTR: policy.attributes.filter((name) => !isAddress(name)),
    FORBID_TAGS: forbiddenTags,
    ADD_FORBID_CONTENTS: droppedWithContent,
    KEEP_CONTENT: true
  };
  return { purifier, config };
}

type Sanitiser = (html: string) => string;

function lazySanitiser(policy: () => HtmlPolicy): Sanitiser {
  let built: ReturnType<typeof purifierFor> | null = null;
  return (html) => {
    built ??= purifierFor(policy());
    return built.purifier.sanitize(html, { ...built.config, RETURN_TRUSTED_TYPE: false }) as string;
  };
}

/** The page schema's policy: what a document of the editor may hold. */
export const documentHtmlPolicy = (): HtmlPolicy => policyOfSchema(richTextSchema(), [schemaSpecimen, writeOnlySpecimen]);

const templateSpecimen: JSONContent = {
  type: 'doc',
  content: [{ type: 'paragraph', content: [{ type: 'propertyField', attrs: { propertyDefinitionId: 'p1', editable: true } }] }]
};
const templateExtensions = (): AnyExtension[] => [...richTextExtensions(), PropertyField];

/** A template's policy: the page schema and the property placeholders. */
export const templateHtmlPolicy = (): HtmlPolicy => policyOfSchema(getSchema(templateExtensions()), [schemaSpecimen, writeOnlySpecimen, templateSpecimen]);

/** `html` with only what the editor's schema writes or reads; needs a DOM (the page's, or the test's). */
export const sanitizeDocumentHtml: Sanitiser = lazySanitiser(documentHtmlPolicy);

/** A view or card template's HTML, placeholders kept. */
export const sanitizeTemplateHtml: Sanitiser = lazySanitiser(templateHtmlPolicy);
