// Following the scroll of the view that holds a long table, so the table
// draws only the rows in view.

/**
 * Calls `onChange` with the table's scroll offset (how far its top has gone
 * above the view's) and the view's height: once per frame while scrolling,
 * with the table's place in the view read only on a resize (a read of it on
 * every scroll event would lay the page out each time). Returns the stop.
 */
export function followViewScroll(table: HTMLElement, onChange: (scrollTop: number, viewport: number) => void): () => void {
  const host = table.closest<HTMLElement>('.pm-view') ?? table;
  let offset = 0;
  let viewport = 0;
  let frame = 0;
  const follow = () => {
    frame = 0;
    onChange(host.scrollTop - offset, viewport);
  };
  const measure = () => {
    viewport = host.clientHeight || window.innerHeight;
    offset = table.getBoundingClientRect().top - host.getBoundingClientRect().top + host.scrollTop;
    follow();
  };
  const onScroll = () => {
    if (frame === 0) frame = requestAnimationFrame(follow);
  };
  measure();
  host.addEventListener('scroll', onScroll, { passive: true });
  const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
  observer?.observe(host);
  return () => {
    if (frame !== 0) cancelAnimationFrame(frame);
    host.removeEventListener('scroll', onScroll);
    observer?.disconnect();
  };
}
