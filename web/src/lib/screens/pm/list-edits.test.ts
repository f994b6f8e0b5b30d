import { describe, expect, it } from 'vitest';
import { createListEdits, type ListField } from './list-edits.svelte';

type Sent = { taskId: string; field: ListField; text: string };

/** A send that answers when told to, so the test decides the order of events. */
function pendingSends(answer: (sent: Sent) => boolean = () => true) {
  const sent: Sent[] = [];
  const waiting: (() => void)[] = [];
  const send = (taskId: string, field: ListField, text: string) =>
    new Promise<boolean>((resolve) => {
      const call = { taskId, field, text };
      sent.push(call);
      waiting.push(() => resolve(answer(call)));
    });
  const answerNext = async () => {
    waiting.shift()?.();
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { sent, send, answerNext };
}

const toggle = (id: string) => (items: unknown[]) =>
  items.map((item) => {
    const line = item as { id: string; done: boolean };
    return line.id === id ? { ...line, done: !line.done } : line;
  });

describe('list edits of the task panel', () => {
  const stored = JSON.stringify([{ id: 'a', text: 'A', done: false }, { id: 'b', text: 'B', done: false }]);

  it('two quick toggles: both shown at once, sent one after the other, the second built on the first', async () => {
    const wire = pendingSends();
    const edits = createListEdits(wire.send);
    void edits.apply('t1', 'checklist', stored, toggle('a'));
    void edits.apply('t1', 'checklist', stored, toggle('b'));
    expect(JSON.parse(edits.shown('t1', 'checklist', stored)).map((i: { done: boolean }) => i.done)).toEqual([true, true]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    // The second waits for the first.
    expect(wire.sent).toHaveLength(1);
    await wire.answerNext();
    expect(wire.sent).toHaveLength(2);
    expect(JSON.parse(wire.sent[1].text).map((i: { done: boolean }) => i.done)).toEqual([true, true]);
    // While the second is on its way, the panel still shows both.
    expect(JSON.parse(edits.shown('t1', 'checklist', stored)).map((i: { done: boolean }) => i.done)).toEqual([true, true]);
    await wire.answerNext();
    // Once everything went through, the stored list shows again.
    expect(edits.shown('t1', 'checklist', 'stored')).toBe('stored');
  });

  // Built on the refused one, the change behind it was dropped, and with it what the user did.
  it('after a refusal the changes queued behind it are built again on the list the store took, and sent', async () => {
    const wire = pendingSends(() => false);
    const edits = createListEdits(wire.send);
    const done = () => JSON.parse(edits.shown('t1', 'checklist', stored)).map((i: { done: boolean }) => i.done);
    const first = edits.apply('t1', 'checklist', stored, toggle('a'));
    const second = edits.apply('t1', 'checklist', stored, toggle('b'));
    await new Promise((resolve) => setTimeout(resolve, 0));
    await wire.answerNext();
    const shownAfterRefusal = done();
    await wire.answerNext();
    await Promise.all([first, second]);
    expect([wire.sent.map((s) => JSON.parse(s.text).map((i: { done: boolean }) => i.done)), shownAfterRefusal, done()]).toEqual([
      [[true, false], [false, true]],
      [false, true],
      [false, false]
    ]);
  });

  it("one task's changes all answered leave another task's copy shown while its own wait", async () => {
    const wire = pendingSends();
    const edits = createListEdits(wire.send);
    void edits.apply('t1', 'disciplines', '[]', (ids) => [...ids, 'x']);
    void edits.apply('t2', 'disciplines', '[]', (ids) => [...ids, 'y']);
    await new Promise((resolve) => setTimeout(resolve, 0));
    await wire.answerNext();
    expect([edits.shown('t1', 'disciplines', 'stored'), edits.shown('t2', 'disciplines', 'stored')]).toEqual(['stored', '["y"]']);
  });

  it('a stored list that is no list is read as an empty one', () => {
    const edits = createListEdits(pendingSends().send);
    void edits.apply('t1', 'disciplines', '{"x":1}', (ids) => [...ids, 'y']);
    expect(edits.shown('t1', 'disciplines', '{"x":1}')).toBe('["y"]');
  });

  it('disciplines and checklist of one task share the queue; another task has its own', async () => {
    const wire = pendingSends();
    const edits = createListEdits(wire.send);
    void edits.apply('t1', 'disciplines', '["x"]', (ids) => [...ids, 'y']);
    void edits.apply('t1', 'checklist', '[]', (items) => [...items, { id: 'n', text: 'N', done: false }]);
    void edits.apply('t2', 'disciplines', 'pas du JSON', (ids) => [...ids, 'z']);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(wire.sent.map((s) => [s.taskId, s.field, s.text])).toEqual([
      ['t1', 'disciplines', '["x","y"]'],
      ['t2', 'disciplines', '["z"]']
    ]);
  });
});
