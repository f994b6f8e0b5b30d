// The link mark: every address passes `sanitizeLinkAddress` before it is drawn
// or set; a relative address of a markdown file is kept too, as the name of a
// page that the editor's click rule opens. A refused address keeps its stored
// attribute (the document is the peer's) but is drawn as an anchor without an
// address, so nothing opens it.
//
// The mark's schema and commands are the kit's link's, here in the page's
// first load; what finds addresses in text (the links made while typing and
// pasting, with the kit's address finder) is link-editing.ts, fetched when
// an editor is first focused or pasted into, or with the preload. Until it
// is there, each editor keeps what changed its document; once it arrives,
// the typing and pasting rules run over those changes as they would have
// then, so the first address typed or pasted is linked all the same.

import { Mark, mergeAttributes, type CommandProps, type Editor, type RawCommands } from '@tiptap/core';
import type { LinkOptions } from '@tiptap/extension-link';
import type { MarkType, Slice } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Mapping } from '@tiptap/pm/transform';
import type { EditorView } from '@tiptap/pm/view';
import { relativePageAddress, sanitizeLinkAddress } from '../blocks/links';
import { laterPart } from '../later-part';

/** The address a link of the editor is drawn with, or null when refused. */
export const editorLinkAddress = (url: string | null | undefined): string | null => sanitizeLinkAddress(url) ?? relativePageAddress(url);

export const isAllowedLinkAddress = (url: string | null | undefined) => editorLinkAddress(url) !== null;

/** What an extension of the link sees of itself: the editing part reads the kit's link through it. */
export type LinkContext = { name: string; options: LinkOptions; storage: unknown; editor: Editor; type: MarkType };

/** The kit's link plugins of one editor, by what they do; one missing when the options leave it out. */
export type LinkPlugins = { pasteRule?: Plugin; autolink?: Plugin; click?: Plugin; pasteOverSelection?: Plugin };

/** The editing part of links (link-editing.ts), once it has arrived. */
export type LinkEditing = { plugins(context: LinkContext): LinkPlugins };

/** One round of changes an editor went through before the editing part arrived. */
type Round = { transactions: readonly Transaction[]; oldState: EditorState; newState: EditorState; pastedFromEditor: boolean };

/**
 * The link plugins of one editor. They stand in the editor from its start,
 * where the kit's own would stand, and hand everything to the kit's once
 * the editing part is there: the editor's plugins never change (changing
 * them would rebuild their views, the shared document's binding among them).
 */
class LinkRuntime {
  rounds: Round[] = [];
  pastedFromEditor = false;
  private kit: LinkPlugins | null = null;
  private view: EditorView | null = null;
  private pasteRuleView: { update?(view: EditorView, prev: EditorState): void; destroy?(): void } | null = null;

  constructor(private readonly context: () => LinkContext | null) {}

  /** The kit's plugins, made for this editor on first need once the editing part is there. */
  real(): LinkPlugins | null {
    if (this.kit || !editing) return this.kit;
    const context = this.context();
    if (!context) return null;
    this.kit = editing.plugins(context);
    if (this.view) this.pasteRuleView = this.kit.pasteRule?.spec.view?.(this.view) ?? null;
    return this.kit;
  }

  mount(view: EditorView) {
    this.view = view;
    this.pasteRuleView = this.real()?.pasteRule?.spec.view?.(view) ?? null;
    return {
      update: (updated: EditorView, prev: EditorState) => this.pasteRuleView?.update?.(updated, prev),
      destroy: () => {
        this.pasteRuleView?.destroy?.();
        this.pasteRuleView = null;
        this.view = null;
      }
    };
  }

  /** The typing and pasting rules over the rounds kept meanwhile, as they would have run then. */
  catchUp(editor: Editor): void {
    const rounds = this.rounds;
    this.rounds = [];
    const kit = this.real();
    if (!kit || rounds.length === 0 || editor.isDestroyed) return;
    const tr = editor.state.tr;
    rounds.forEach((round, index) => {
      const rules = round.pastedFromEditor ? [kit.autolink] : [kit.pasteRule, kit.autolink];
      for (const rule of rules) {
        const appended = rule?.spec.appendTransaction?.call(rule, round.transactions, round.oldState, round.newState);
        if (!appended) continue;
        // What a rule changes (marks only) is carried through the rounds that came after.
        const later = new Mapping();
        for (const next of rounds.slice(index + 1)) for (const transaction of next.transactions) later.appendMapping(transaction.mapping);
        for (const step of appended.steps) {
          const mapped = step.map(later);
          if (mapped) tr.maybeStep(mapped);
        }
      }
    });
    if (tr.docChanged) editor.view.dispatch(tr);
  }
}

let editing: LinkEditing | null = null;
/** Editors built before the editing part arrived: they catch up when it does. */
const waiting = new Map<Editor, LinkRuntime>();

export const linkEditingReady = (): boolean => editing !== null;

/** Called by the editing part when it is evaluated: every waiting editor catches up. */
export function provideLinkEditing(part: LinkEditing): void {
  editing = part;
  for (const [editor, runtime] of waiting) runtime.catchUp(editor);
  waiting.clear();
}

const editingPart = laterPart(() => editing !== null);
/** How the editing part is fetched (the schema's module names it, so that this one imports nothing above it). */
export const setLinkEditingLoader = editingPart.setLoader;
/** Fetches the editing part once; resolves when it is there (or has failed, said on the console). */
export const loadLinkEditing = editingPart.load;

function contextOf(editor: Editor): LinkContext | null {
  const extension = editor.extensionManager.extensions.find((candidate) => candidate.name === 'link');
  const type = editor.schema.marks.link;
  if (!extension || !type) return null;
  return { name: extension.name, options: extension.options as LinkOptions, storage: extension.storage, editor, type };
}

/** A pasted text that the kit's rule could find to be one address (the rule itself decides). */
const mayBeAddress = (text: string) => /^\S+$/.test(text) && /[.:@]/.test(text);

/** The editor's own paste, for a paste held back until the editing part arrived and then left to the editor. */
function pasteAsEditor(view: EditorView, slice: Slice): void {
  // The slice as it stands, a single node too: over a selection the editor puts that
  // node in with its own marks, and takes the selection's only for a plain paste,
  // whose text comes as paragraphs.
  const tr = view.state.tr.replaceSelection(slice);
  view.dispatch(tr.scrollIntoView().setMeta('paste', true).setMeta('uiEvent', 'paste'));
}

/** The four plugins of the kit's link, in its order, each handing over to the kit's once it is there. */
function linkPlugins(editor: Editor, runtime: LinkRuntime): Plugin[] {
  const pasteRule = new Plugin({
    key: new PluginKey('linkPasteRule'),
    view: (view) => runtime.mount(view),
    props: {
      handleDOMEvents: {
        focus: () => {
          if (!editing) void loadLinkEditing();
          return false;
        },
        paste: (view, event) => {
          const kit = runtime.real();
          if (kit) return kit.pasteRule?.props.handleDOMEvents?.paste?.call(kit.pasteRule, view, event) ?? false;
          // As the kit's rule tells them apart: a paste from an editor keeps its marks as they were.
          runtime.pastedFromEditor = !!event.clipboardData?.getData('text/html')?.includes('data-pm-slice');
          void loadLinkEditing();
          return false;
        },
        drop: (view, event) => {
          const kit = runtime.real();
          return kit?.pasteRule?.props.handleDOMEvents?.drop?.call(kit.pasteRule, view, event) ?? false;
        }
      }
    },
    appendTransaction(transactions, oldState, newState) {
      const kit = runtime.real();
      if (kit) return kit.pasteRule?.spec.appendTransaction?.call(kit.pasteRule, transactions, oldState, newState) ?? null;
      if (transactions.some((transaction) => transaction.docChanged)) {
        // A copy: the list handed here may be the editor's own, which gets the transactions
        // later rules append, while newState stays as it was before them.
        runtime.rounds.push({ transactions: [...transactions], oldState, newState, pastedFromEditor: runtime.pastedFromEditor });
      }
      return null;
    }
  });
  const autolink = new Plugin({
    key: new PluginKey('linkAutolink'),
    appendTransaction(transactions, oldState, newState) {
      const kit = runtime.real();
      return kit?.autolink?.spec.appendTransaction?.call(kit.autolink, transactions, oldState, newState) ?? null;
    }
  });
  const click = new Plugin({
    key: new PluginKey('linkClick'),
    props: {
      handleClick(view, pos, event) {
        const kit = runtime.real();
        return kit?.click?.props.handleClick?.call(kit.click, view, pos, event) ?? false;
      }
    }
  });
  const pasteOverSelection = new Plugin({
    key: new PluginKey('linkPasteOverSelection'),
    props: {
      handlePaste(view, event, slice) {
        const kit = runtime.real();
        if (kit) return kit.pasteOverSelection?.props.handlePaste?.call(kit.pasteOverSelection, view, event, slice) ?? false;
        if (view.state.selection.empty) return false;
        let text = '';
        slice.content.forEach((node) => (text += node.textContent));
        if (!mayBeAddress(text)) return false;
        // An address pasted over a selection may make it a link: the kit's rule says so once it is there.
        void loadLinkEditing().then(() => {
          if (editor.isDestroyed) return;
          const arrived = runtime.real()?.pasteOverSelection;
          if (!arrived?.props.handlePaste?.call(arrived, view, event, slice)) pasteAsEditor(view, slice);
        });
        return true;
      }
    }
  });
  return [pasteRule, autolink, click, pasteOverSelection];
}

const linkCommands = ['setLink', 'toggleLink', 'unsetLink'] as const;

/** The kit's link, with its addresses checked as the page checks them. */
export const SafeLink = Mark.create<LinkOptions>({
  name: 'link',
  priority: 1000,
  keepOnSplit: false,
  exitable: true,
  inclusive() {
    return this.options.autolink;
  },
  addOptions() {
    return {
      openOnClick: false,
      enableClickSelection: false,
      linkOnPaste: true,
      markdownLinks: false,
      autolink: true,
      protocols: [],
      defaultProtocol: 'http',
      HTMLAttributes: { target: '_blank', rel: 'noopener noreferrer nofollow', class: null },
      // What the kit finds in typed and pasted text: an address with its own scheme only.
      // A page's relative address is kept where it is stored, never found in text: the
      // kit would link a file name ("notes.md") to a web host of that name.
      isAllowedUri: (url) => sanitizeLinkAddress(url) !== null,
      validate: (url) => !!url,
      shouldAutoLink: (url) => {
        const hasProtocol = /^[a-z][a-z0-9+.-]*:\/\//i.test(url);
        const hasMaybeProtocol = /^[a-z][a-z0-9+.-]*:/i.test(url);
        if (hasProtocol || (hasMaybeProtocol && !url.includes('@'))) return true;
        // A markdown file name ("notes.md") names a page here, not a web host.
        if (relativePageAddress(url) !== null) return false;
        const hostname = (url.includes('@') ? url.split('@').pop()! : url).split(/[/?#:]/)[0];
        if (/^\d{1,3}(\.\d{1,3}){3}$/.test(hostname)) return false;
        return /\./.test(hostname);
      }
    };
  },
  addAttributes() {
    return {
      href: { default: null, parseHTML: (element) => element.getAttribute('href') },
      target: { default: this.options.HTMLAttributes.target ?? null },
      rel: { default: this.options.HTMLAttributes.rel ?? null },
      class: { default: this.options.HTMLAttributes.class ?? null },
      title: { default: null }
    };
  },
  parseHTML() {
    return [
      {
        tag: 'a[href]',
        getAttrs: (dom) => {
          const href = dom.getAttribute('href');
          return href && isAllowedLinkAddress(href) ? null : false;
        }
      }
    ];
  },
  renderHTML({ HTMLAttributes }) {
    const href = editorLinkAddress(HTMLAttributes.href);
    const { href: _refused, ...rest } = HTMLAttributes;
    return href === null
      ? ['a', mergeAttributes(this.options.HTMLAttributes, { ...rest, 'data-refused-link': '' }), 0]
      : ['a', mergeAttributes(this.options.HTMLAttributes, { ...rest, href }), 0];
  },
  addCommands() {
    const commands: Partial<Record<(typeof linkCommands)[number], (attributes?: { href?: string }) => (props: CommandProps) => boolean>> = {
      setLink:
        (attributes) =>
        ({ chain }) =>
          isAllowedLinkAddress(attributes?.href) && chain().setMark(this.name, attributes).setMeta('preventAutolink', true).run(),
      toggleLink:
        (attributes) =>
        ({ chain }) =>
          (!attributes?.href || isAllowedLinkAddress(attributes.href)) &&
          chain().toggleMark(this.name, attributes, { extendEmptyMarkRange: true }).setMeta('preventAutolink', true).run(),
      unsetLink:
        () =>
        ({ chain }) =>
          chain().unsetMark(this.name, { extendEmptyMarkRange: true }).setMeta('preventAutolink', true).run()
    };
    return commands as Partial<RawCommands>;
  },
  addProseMirrorPlugins() {
    const runtime = new LinkRuntime(() => contextOf(this.editor));
    if (!editing) waiting.set(this.editor, runtime);
    return linkPlugins(this.editor, runtime);
  },
  onDestroy() {
    waiting.delete(this.editor);
  }
});
