// A page's block that draws a board's frame brings the board's drawing
// (Konva and the controller), which a page without one never needs.
import { lazyPart } from '$lib/ui/lazy/lazy.svelte';

export const frameEmbed = lazyPart(() => import('$lib/editor/nodes/FrameEmbed.svelte'));
