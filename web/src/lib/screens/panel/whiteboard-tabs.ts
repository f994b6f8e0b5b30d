// Texts of a board's side-panel tabs.

/** The "Type" stamp of a board: its type's name, or the built-in name when none is known. */
export const boardTypeName = (name: string | null | undefined): string => (name && name.trim() !== '' ? name : 'Whiteboard');
