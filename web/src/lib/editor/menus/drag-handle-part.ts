// The block handle's own part, after the page's first load: the kit's drag
// handle (its placement library and node ranges with it) and the block drag
// that a press on the handle starts. lazy-drag-handle.ts stands in for it.

export { defaultComputePositionConfig, DragHandlePlugin, normalizeNestedOptions } from '@tiptap/extension-drag-handle';
export { createBlockDrag } from './block-drag';
