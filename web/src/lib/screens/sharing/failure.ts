// The text a refused command shows: the native sentence when there is one.

import { CommandError } from '$lib/api/command';

export function failureText(error: unknown): string {
  if (error instanceof CommandError) {
    const cause = error.cause;
    const text = typeof cause === 'string' ? cause : cause instanceof Error ? cause.message : '';
    if (text.trim() !== '') return text;
  }
  return error instanceof Error ? error.message : String(error);
}
