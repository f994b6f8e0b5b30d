// For tests: sheets that only record how they were mounted, shown and destroyed.
import type { MountedSheet } from '../kept-sheets';

type FakeSheet = { id: string; host: HTMLElement; active: boolean; destroyed: boolean };

let sheets: FakeSheet[] = [];

export const fakeSheets = {
  mount(host: HTMLElement, id: string): MountedSheet {
    const sheet: FakeSheet = { id, host, active: true, destroyed: false };
    sheets.push(sheet);
    host.textContent = `fiche ${id}`;
    return {
      setActive(active) {
        sheet.active = active;
      },
      destroy() {
        sheet.destroyed = true;
      }
    };
  },
  /** The sheet of the object that is still built. */
  live: (id: string) => sheets.find((sheet) => sheet.id === id && !sheet.destroyed),
  mountCount: (id: string) => sheets.filter((sheet) => sheet.id === id).length,
  destroyedIds: () => sheets.filter((sheet) => sheet.destroyed).map((sheet) => sheet.id),
  reset() {
    sheets = [];
  }
};
