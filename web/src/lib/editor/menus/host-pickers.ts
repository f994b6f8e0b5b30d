// The pickers a page's editor opens at its caret, in one module that the
// host fetches the first time one of them opens.
export { default as ObjectPicker } from '$lib/ui/ObjectPicker.svelte';
export { default as FramePicker } from './FramePicker.svelte';
export { default as OptionMenu } from './OptionMenu.svelte';
export { default as WorkstreamPicker } from './WorkstreamPicker.svelte';
