// Uploaded icons live in the open workspace. The interface layer cannot
// read the workspace stores, so the page's start-up tells it where to look.

let source: () => string | null = () => null;

export function setIconWorkspaceSource(read: () => string | null): void {
  source = read;
}

export const iconWorkspaceId = (): string | null => source();
