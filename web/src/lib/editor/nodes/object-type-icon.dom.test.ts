import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, settle } from '$lib/ui/testing/dom';
import ObjectTypeIcon from './ObjectTypeIcon.svelte';

afterEach(() => cleanup());

async function drawn(objectTypeId: string): Promise<Element | null> {
  render(ObjectTypeIcon, { objectTypeId });
  for (let i = 0; i < 50 && !document.querySelector('.type-icon svg, svg.type-icon'); i++) {
    await new Promise((resolve) => setTimeout(resolve, 20));
    await settle();
  }
  return document.querySelector('.type-icon svg, svg.type-icon');
}

describe('object type icon', () => {
  it.each([['page'], ['task'], ['whiteboard']])('draws a picture for a %s', async (type) => {
    expect(await drawn(type)).not.toBeNull();
  });
});
