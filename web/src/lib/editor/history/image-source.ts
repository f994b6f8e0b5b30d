// Which image addresses a document may load: our asset scheme (or the
// loopback server's route for it), inline raster images and the web.

/** An image address we load: our asset scheme, http(s), or an inline image. */
export function safeImageSource(value: string): string | null {
  const trimmed = value.trim();
  // Asset addresses: the window's own scheme, or the loopback server's route.
  if (/^ombrel-asset:/i.test(trimmed) || trimmed.startsWith('/ombrel-asset/')) return trimmed;
  if (/^data:image\/(png|jpeg|gif|webp|avif|bmp);/i.test(trimmed)) return trimmed;
  if (/^https?:\/\//i.test(trimmed)) {
    try {
      const url = new URL(trimmed);
      return url.host === '' ? null : url.href;
    } catch {
      return null;
    }
  }
  return null;
}
