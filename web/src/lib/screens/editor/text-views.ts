// The components that draw a page's live content inside its text: the
// editor and a version's preview draw the same page with the same ones.
import type { RichTextViews } from '$lib/editor/schema/rich-text';
import CollectionViewBlock from '$lib/views/layouts/LazyCollectionViewBlock.svelte';
import FrameEmbed from './LazyFrameEmbed.svelte';
import ObjectCardBlock from './LazyObjectCard.svelte';

// The collection views of the page live in views/, above the editor: the host hands them in.
export const pageViews: RichTextViews = { collectionView: CollectionViewBlock, frame: FrameEmbed, objectCard: ObjectCardBlock, media: true };
