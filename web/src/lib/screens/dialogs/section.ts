/** A small button at the right of a section's header. */
export type SectionAction = { icon: string | { name: string }; title: string; onclick: (event: MouseEvent) => void };
