// Texts of a board's side-panel tabs.

/** The key of the whiteboard's frame tool with the default keys. */
export const FRAME_TOOL_KEY_LABEL = 'F';

/** The "Type" stamp of a board: its type's name, or the built-in name when none is known. */
export const boardTypeName = (name: string | null | undefined): string => (name && name.trim() !== '' ? name : 'Whiteboard');
