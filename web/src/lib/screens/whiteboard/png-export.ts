// The PNG export as the screen runs it: the request for a scope (dialog
// title and file-name suffix), then rendering, naming, the native save
// dialog and the "Image exportée" toast that can show the file; a failure
// is told with the program's reason.

import { lineWithReason } from '$lib/api/command';
import { pngExportFileName, type ExportSettings } from '$lib/whiteboard/export/png';
import type { ExportScope } from './operations';

export type ExportRequest = { scope: ExportScope; frameId: string | null; title: string; suffix: string | null };

type NamedElement = { id: string; type?: unknown; name?: unknown };

/** The request for a scope; a frame is named after itself only when it is among the selected elements and has a name. */
export function exportRequest(scope: ExportScope, frameId: string | null, selection: readonly NamedElement[]): ExportRequest {
  if (scope === 'selection') return { scope, frameId: null, title: 'Exporter la sélection en PNG', suffix: 'sélection' };
  if (scope === 'frame') {
    const frame = selection.find((element) => element.id === frameId && element.type === 'frame');
    const name = typeof frame?.name === 'string' && frame.name.trim() !== '' ? frame.name : 'frame';
    return { scope, frameId, title: 'Exporter la frame en PNG', suffix: name };
  }
  return { scope: 'board', frameId: null, title: 'Exporter le tableau en PNG', suffix: null };
}

export type ExportFlow = {
  render(options: { scope: ExportScope; frameId: string | null; background: boolean; scale: 1 | 2 }): Promise<Blob | null | undefined>;
  boardName(): string;
  save(bytes: Uint8Array, fileName: string): Promise<string | null>;
  reveal(path: string): Promise<unknown>;
  toast(message: string, type: 'success' | 'error', action?: { label: string; handler: () => void }): void;
  /** True once the screen is gone: the flow then ends silently. */
  gone(): boolean;
  log?: (message: string, error: unknown) => void;
};

const warn = (message: string, error: unknown) => console.warn(message, error);

/** Renders, names and saves the image; nothing to export, a screen gone or a cancelled save end silently. */
export async function runPngExport(request: ExportRequest, settings: ExportSettings, flow: ExportFlow): Promise<void> {
  const log = flow.log ?? warn;
  let path: string | null;
  try {
    const blob = await flow.render({ scope: request.scope, frameId: request.frameId, background: settings.background, scale: settings.scale });
    if (!blob || flow.gone()) return;
    const bytes = new Uint8Array(await blob.arrayBuffer());
    if (flow.gone()) return;
    path = await flow.save(bytes, pngExportFileName(flow.boardName(), request.suffix));
  } catch (error) {
    log('[whiteboard] export PNG impossible :', error);
    flow.toast(lineWithReason('L’export de l’image a échoué', error), 'error');
    return;
  }
  if (path === null || path === undefined) return;
  const saved = path;
  flow.toast('Image exportée', 'success', {
    label: 'Afficher',
    handler: () => {
      flow.reveal(saved).catch((error: unknown) => {
        log('[whiteboard] dossier non affiché :', error);
        flow.toast(lineWithReason('Le dossier de l’image n’a pas pu être affiché', error), 'error');
      });
    }
  });
}
