// Plain text to the system clipboard through the web view.

export async function writeClipboardText(text: string): Promise<void> {
  if (!globalThis.navigator?.clipboard) throw new Error('presse-papiers indisponible');
  await globalThis.navigator.clipboard.writeText(text);
}
