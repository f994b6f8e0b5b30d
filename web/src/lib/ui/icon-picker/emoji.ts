// The emoji of the icon picker, with unaccented French keywords (and a few
// common English words), compiled into the page: no loading.
import { foldAccents } from '../fold';
import { emojiCategories } from './emoji-table';

export type EmojiRow = readonly [emoji: string, keywords: readonly string[]];
export type EmojiCategory = readonly [title: string, rows: readonly EmojiRow[]];

const rows = (text: string): EmojiRow[] =>
  text
    .trim()
    .split('\n')
    .map((line) => {
      const [emoji, words] = line.split(' | ');
      return [emoji, words.split(', ')] as const;
    });

export const emojiTable: readonly EmojiCategory[] = emojiCategories.map(([title, text]) => [title, rows(text)] as const);

export type FlatEmoji = { emoji: string; keywords: readonly string[]; category: string };

/** Every emoji with its keywords and category, in table order. */
export const flatEmoji: readonly FlatEmoji[] = emojiTable.flatMap(([category, list]) =>
  list.map(([emoji, keywords]) => ({ emoji, keywords, category }))
);

/** The emoji one of whose keywords holds the folded text; every emoji for an empty text. */
export function searchEmoji(text: string): FlatEmoji[] {
  const q = foldAccents(text.trim());
  if (q === '') return [...flatEmoji];
  return flatEmoji.filter((row) => row.keywords.some((word) => foldAccents(word).includes(q)));
}
