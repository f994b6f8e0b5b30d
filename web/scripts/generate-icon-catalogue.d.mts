// The generator's one export, for the catalogue's test: the script itself is
// plain JavaScript, outside the page's type check.
import type { LibraryIconRecord } from '../src/lib/ui/icons/catalogue';

export function libraryIcons(): { version: string; categories: string[]; icons: LibraryIconRecord[] };
