// For tests: the editors the fake rich-text host made, by node id.
import type { OfflineNoticeKind } from '$lib/editor/session/notice';

export type FakeEditor = {
  nodeId: string;
  focusCalls: number;
  commands: { focus(): boolean };
  /** Reports a notice as the host does when its document cannot be reached. */
  reportNotice(kind: OfflineNoticeKind | null): void;
};

export const fakeEditors = {
  made: [] as FakeEditor[],
  destroyed: [] as string[],
  make(nodeId: string, reportNotice: (kind: OfflineNoticeKind | null) => void = () => {}): FakeEditor {
    const editor: FakeEditor = {
      nodeId,
      focusCalls: 0,
      reportNotice,
      commands: {
        focus() {
          editor.focusCalls += 1;
          return true;
        }
      }
    };
    fakeEditors.made.push(editor);
    return editor;
  },
  reset() {
    fakeEditors.made = [];
    fakeEditors.destroyed = [];
  }
};
