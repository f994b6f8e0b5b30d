import { describe, expect, it, vi } from 'vitest';
import { CommandError } from '$lib/api/command';
import { pngExportFileName } from '$lib/whiteboard/export/png';
import { exportRequest, runPngExport, type ExportFlow } from './png-export';

describe('export requests', () => {
  const frame = { id: 'f', type: 'frame', name: 'Sprint 3' };
  it.each([
    ['the board', exportRequest('board', null, []), 'Exporter le tableau en PNG', 'Plan', 'Plan.png'],
    ['the selection', exportRequest('selection', null, [frame]), 'Exporter la sélection en PNG', 'Plan', 'Plan - sélection.png'],
    ['a selected named frame', exportRequest('frame', 'f', [frame]), 'Exporter la frame en PNG', 'Plan', 'Plan - Sprint 3.png'],
    ['a frame not among the selection', exportRequest('frame', 'f', []), 'Exporter la frame en PNG', 'Plan', 'Plan - frame.png'],
    ['a selected frame without a name', exportRequest('frame', 'f', [{ ...frame, name: ' ' }]), 'Exporter la frame en PNG', 'Plan', 'Plan - frame.png'],
    [
      'a frame selected after a named shape and another frame',
      exportRequest('frame', 'f', [{ id: 's', type: 'rectangle', name: 'Note' }, { id: 'g', type: 'frame', name: 'Sprint 2' }, frame]),
      'Exporter la frame en PNG',
      'Plan',
      'Plan - Sprint 3.png'
    ],
    ['a board named after a device', exportRequest('board', null, []), 'Exporter le tableau en PNG', 'con', '_con.png'],
    ['a board without a name', exportRequest('board', null, []), 'Exporter le tableau en PNG', '', 'Whiteboard.png']
  ])('%s', (_name, request, title, board, file) => {
    expect(request.title).toBe(title);
    expect(pngExportFileName(board, request.suffix)).toBe(file);
  });
});

describe('the export flow', () => {
  const settings = { background: false, scale: 1 as const };
  function flow(overrides: Partial<ExportFlow> = {}) {
    const toasts: [string, string, { label: string; handler: () => void } | undefined][] = [];
    const log = vi.fn();
    const steps: ExportFlow = {
      render: vi.fn(async () => new Blob([new Uint8Array([137, 80, 78, 71])], { type: 'image/png' })),
      boardName: () => 'Plan',
      save: vi.fn(async () => '/tmp/Plan - sélection.png'),
      reveal: vi.fn(async () => null),
      toast: (message, type, action) => toasts.push([message, type, action]),
      gone: () => false,
      log,
      ...overrides
    };
    return { steps, toasts, log };
  }
  const request = exportRequest('selection', null, []);

  it('renders with the settings, saves under the name and offers to show the file', async () => {
    const { steps, toasts } = flow();
    await runPngExport(request, settings, steps);
    expect(steps.render).toHaveBeenCalledWith({ scope: 'selection', frameId: null, background: false, scale: 1 });
    expect(steps.save).toHaveBeenCalledWith(new Uint8Array([137, 80, 78, 71]), 'Plan - sélection.png');
    expect(toasts.map(([message, type, action]) => [message, type, action?.label])).toEqual([['Image exportée', 'success', 'Afficher']]);
    toasts[0][2]!.handler();
    expect(steps.reveal).toHaveBeenCalledWith('/tmp/Plan - sélection.png');
  });

  it.each([
    ['a cancelled save', { save: vi.fn(async () => null) }, 1],
    ['a save answering nothing', { save: vi.fn(async () => undefined as unknown as null) }, 1],
    ['nothing to export', { render: vi.fn(async () => null) }, 0],
    ['a screen gone meanwhile', { gone: () => true }, 0],
    ['a screen gone while the image was read', { gone: vi.fn().mockReturnValueOnce(false).mockReturnValue(true) }, 0]
  ])('ends silently after %s', async (_name, overrides, saves) => {
    const { steps, toasts, log } = flow(overrides);
    await runPngExport(request, settings, steps);
    expect(toasts).toEqual([]);
    expect(log).not.toHaveBeenCalled();
    expect(steps.save).toHaveBeenCalledTimes(saves);
  });

  it('without a log of its own, a failure goes to the console', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { steps } = flow({ log: undefined, save: vi.fn(async () => Promise.reject(new Error('disque plein'))) });
    await runPngExport(request, settings, steps);
    expect(warn).toHaveBeenCalledWith('[whiteboard] export PNG impossible :', expect.any(Error));
    warn.mockRestore();
  });

  it.each([
    ['a failing save', { save: vi.fn(async () => Promise.reject(new Error('disque plein'))) }, 'L’export de l’image a échoué'],
    ['a failing render', { render: vi.fn(async () => Promise.reject(new Error('trop grand'))) }, 'L’export de l’image a échoué'],
    [
      'a save the program refused',
      { save: vi.fn(async () => Promise.reject(new CommandError('write_file', {}, 'Dossier en lecture seule'))) },
      'L’export de l’image a échoué : Dossier en lecture seule'
    ]
  ])('says so after %s, with the reason the program gave', async (_name, overrides, told) => {
    const { steps, toasts, log } = flow(overrides);
    await runPngExport(request, settings, steps);
    expect(toasts).toEqual([[told, 'error', undefined]]);
    expect(log).toHaveBeenCalledWith('[whiteboard] export PNG impossible :', expect.any(Error));
  });

  it.each([
    ['a failing reveal', new Error('pas de gestionnaire'), 'Le dossier de l’image n’a pas pu être affiché'],
    [
      'a reveal the program refused',
      new CommandError('reveal_item_in_dir', {}, 'aucun gestionnaire de fichiers'),
      'Le dossier de l’image n’a pas pu être affiché : aucun gestionnaire de fichiers'
    ]
  ])('tells %s', async (_name, error, told) => {
    const { steps, toasts, log } = flow({ reveal: vi.fn(async () => Promise.reject(error)) });
    await runPngExport(request, settings, steps);
    toasts[0][2]!.handler();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(log).toHaveBeenCalledWith('[whiteboard] dossier non affiché :', error);
    expect(toasts.slice(1)).toEqual([[told, 'error', undefined]]);
  });
});
