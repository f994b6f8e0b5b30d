// An icon reference drawn straight into an element, for the places that
// are not Svelte components (the editor's node views) and for the icons of
// long lists, where components of their own cost more than the drawing. Same reading as
// `IconView`: emoji as text, library icons from the catalogue, images from
// the workspace's assets, a pending box until found.
import { assetUrl, ensureAssetCached } from '$lib/api/commands/assets';
import { parseIconRef } from '$lib/api/records';
import { libraryIcon, loadLibraryIcons } from './library.svelte';
import { iconWorkspaceId } from './workspace';

const SVG = 'http://www.w3.org/2000/svg';

export type IconDrawing = { size: number; color?: string | null; workspaceId?: string | null };

function pending(doc: Document, size: number): HTMLElement {
  const box = doc.createElement('span');
  box.className = 'icon-pending';
  box.style.cssText = `display:inline-block;width:${size}px;height:${size}px`;
  return box;
}

// Each library drawing is read from its text once per document; an icon
// drawn again is a copy of it (a list of rows draws the same few icons).
const drawings = new WeakMap<Document, Map<string, SVGSVGElement>>();

function libraryDrawing(doc: Document, body: string): SVGSVGElement {
  let byBody = drawings.get(doc);
  if (!byBody) drawings.set(doc, (byBody = new Map()));
  let drawing = byBody.get(body);
  if (!drawing) {
    drawing = doc.createElementNS(SVG, 'svg');
    drawing.setAttribute('viewBox', '0 0 24 24');
    drawing.setAttribute('fill', 'currentColor');
    drawing.setAttribute('aria-hidden', 'true');
    // Catalogue bodies are the page's own drawings.
    drawing.innerHTML = body;
    byBody.set(body, drawing);
  }
  return drawing.cloneNode(true) as SVGSVGElement;
}

/** Puts a copy of the library drawing `body` into `svg`, in place of what it held. */
export function fillLibraryDrawing(svg: SVGSVGElement, body: string): void {
  svg.replaceChildren(...libraryDrawing(svg.ownerDocument, body).childNodes);
}

/** Draws the icon into `target` (replacing its children); the returned function drops a late answer. */
export function drawIcon(target: HTMLElement, icon: string, options: IconDrawing): () => void {
  const doc = target.ownerDocument;
  const ref = parseIconRef(icon);
  let current = true;
  target.replaceChildren();
  if (!ref) return () => {};
  if (ref.kind === 'emoji') {
    const span = doc.createElement('span');
    span.className = 'icon-emoji';
    span.style.fontSize = `${options.size}px`;
    span.textContent = ref.text;
    target.append(span);
    return () => {};
  }
  const show = (node: Element) => {
    if (current) target.replaceChildren(node);
  };
  if (ref.kind === 'library') {
    const draw = () => {
      const record = libraryIcon(ref.name);
      if (!record) return;
      const svg = libraryDrawing(doc, record.body);
      svg.setAttribute('width', String(options.size));
      svg.setAttribute('height', String(options.size));
      if (options.color) svg.style.color = options.color;
      show(svg);
    };
    // A drawing already in the catalogue goes in at once, with no pending box before it.
    if (libraryIcon(ref.name)) draw();
    else {
      target.append(pending(doc, options.size));
      void loadLibraryIcons().then(draw);
    }
  } else {
    target.append(pending(doc, options.size));
    const workspace = options.workspaceId ?? iconWorkspaceId();
    if (workspace) {
      ensureAssetCached(workspace, ref.assetId).then(
        (cached) => {
          if (!cached) return;
          const img = doc.createElement('img');
          img.alt = '';
          img.width = options.size;
          img.height = options.size;
          img.src = assetUrl(workspace, ref.assetId);
          show(img);
        },
        (error: unknown) => console.warn('[icon] asset indisponible:', JSON.stringify(ref.assetId), String(error))
      );
    }
  }
  return () => {
    current = false;
  };
}
