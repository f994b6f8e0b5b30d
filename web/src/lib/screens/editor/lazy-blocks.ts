// Parts of a page's editor that its first drawing does without. A block
// that draws a board's frame brings the board's drawing (Konva and the
// controller), which a page without one never needs, and an object's card
// its view templates; the menus over the text (the selection's bubble, the
// block menu, the table handles) show only once the user works in the
// text, which fetches them.
import { lazyPart } from '$lib/ui/lazy/lazy.svelte';

export const frameEmbed = lazyPart(() => import('$lib/editor/nodes/FrameEmbed.svelte'));
export const objectCard = lazyPart(() => import('$lib/editor/nodes/ObjectCardBlock.svelte'));
export const bubbleMenu = lazyPart(() => import('$lib/editor/menus/RichTextBubbleMenu.svelte'));
export const blockActionMenu = lazyPart(() => import('$lib/editor/menus/BlockActionMenu.svelte'));
export const tableHandles = lazyPart(() => import('$lib/editor/menus/TableRowColumnHandles.svelte'));
export const textMenus = [bubbleMenu, blockActionMenu, tableHandles];
