/** A small button at the right of a section's header: a glyph, or one of the page's interface drawings by name. */
export type SectionAction = { icon: string | { name: string }; title: string; onclick: (event: MouseEvent) => void };
