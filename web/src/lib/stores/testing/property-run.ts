// The pieces of a seeded property run of a store against a slow native side:
// steps drawn from a seed, a native side's answers held until the run lets
// them go in any order, the checks every run makes (nothing applied twice,
// every refusal told in its own words), and the shrinking of a failing run
// to its shortest failing steps. `OMBREL_PAGE_PROP_SEED` runs one seed of
// one's own choosing.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CommandHandler } from '../../api/bridge';

export type Step = { kind: number; a: number; b: number; releases: number[] };
export type Run = { failures: string[]; trace: string[] };

/** A small seeded generator (mulberry32): the same seed draws the same steps. */
export function prng(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** `count` steps of `kinds` kinds, each followed by up to three answers let go. */
export function drawSteps(seed: number, count: number, kinds: number): Step[] {
  const next = prng(seed);
  const steps: Step[] = [];
  for (let i = 0; i < count; i++) {
    const releases: number[] = [];
    const answered = Math.floor(next() * 4);
    for (let r = 0; r < answered; r++) releases.push(next());
    steps.push({ kind: Math.floor(next() * kinds), a: next(), b: next(), releases });
  }
  return steps;
}

/** The native side's answers, each computed when its call arrives and given once the run lets it go. */
export function heldAnswers() {
  const waiting: { settle: () => void }[] = [];
  return {
    waiting,
    later(compute: () => unknown): Promise<unknown> {
      let outcome: { ok: true; value: unknown } | { ok: false; error: unknown };
      try {
        outcome = { ok: true, value: compute() };
      } catch (error) {
        outcome = { ok: false, error };
      }
      return new Promise((resolve, reject) => {
        waiting.push({ settle: () => (outcome.ok ? resolve(outcome.value) : reject(outcome.error)) });
      });
    },
    release(pick: number) {
      if (waiting.length === 0) return;
      const [answer] = waiting.splice(Math.floor(pick * waiting.length), 1);
      answer.settle();
    }
  };
}

export const turn = () => new Promise<void>((resolve) => setImmediate(resolve));

/** A run's start: the page's modules imported anew over the native side's table, and the toasts told from then on. */
export async function freshPage(table: Record<string, CommandHandler>) {
  vi.resetModules();
  const bridge = await import('../../api/bridge');
  bridge.setTransport(bridge.tableTransport(table));
  const ui = await import('../../ui/toasts.svelte');
  const told = new Map<number, string>();
  return {
    collectToasts(): void {
      for (const toast of ui.toastStore.toasts) told.set(toast.id, toast.message);
    },
    told: (): string[] => [...told.values()]
  };
}

/** After a step: the answers it lets go, one turn each. */
export async function releaseAfter(step: Step, held: ReturnType<typeof heldAnswers>) {
  await turn();
  for (const release of step.releases) {
    held.release(release);
    await turn();
  }
}

/** Lets every answer go, in the order `picks` draws, until nothing more is asked. */
export async function settleAll(held: ReturnType<typeof heldAnswers>, picks: () => number, failures: string[], onTurn: () => void) {
  for (let guard = 0; guard < 10_000; guard++) {
    await turn();
    onTurn();
    if (held.waiting.length === 0) {
      await turn();
      if (held.waiting.length === 0) return;
    }
    held.release(picks());
  }
  failures.push('the native side kept being asked: the store never settled');
}

/** What a run checks of every store: no edit received twice, every refusal told as often as it was made. */
export function receivedOnceAndRefusalsTold(when: string, received: readonly string[], refused: readonly string[], told: readonly string[]): string[] {
  const failures: string[] = [];
  const seen = new Set<string>();
  for (const line of received) {
    if (line.includes('#') && seen.has(line)) failures.push(`${when}: applied twice: ${line}`);
    seen.add(line);
  }
  for (const refusal of new Set(refused)) {
    const expected = refused.filter((text) => text === refusal).length;
    const shown = told.filter((text) => text === refusal).length;
    if (shown < expected) failures.push(`${when}: refusal « ${refusal} » told ${shown} times of ${expected}`);
  }
  return failures;
}

/** The shortest list of steps found that still fails: steps taken out one at a time, then in halves. */
async function shrink(steps: Step[], budget: number, run: (steps: readonly Step[]) => Promise<Run>): Promise<Step[]> {
  let shortest = steps;
  let runs = 0;
  for (let chunk = Math.max(1, Math.floor(shortest.length / 2)); chunk >= 1 && runs < budget; chunk = Math.floor(chunk / 2)) {
    for (let start = 0; start < shortest.length && runs < budget; ) {
      const fewer = [...shortest.slice(0, start), ...shortest.slice(start + chunk)];
      runs++;
      if ((await run(fewer)).failures.length > 0) shortest = fewer;
      else start += chunk;
    }
  }
  return shortest;
}

/**
 * The suite of a property run: seeds 1–6, or the one `OMBREL_PAGE_PROP_SEED`
 * names, each drawing `count` steps of `kinds`; a failing seed is reported
 * with its shortest failing steps.
 */
export function propertySuite(title: string, claim: string, kinds: readonly string[], count: number, run: (steps: readonly Step[], seed: number) => Promise<Run>) {
  const fromEnv = Number(process.env.OMBREL_PAGE_PROP_SEED);
  const seeds = Number.isInteger(fromEnv) && process.env.OMBREL_PAGE_PROP_SEED ? [fromEnv] : [1, 2, 3, 4, 5, 6];
  const describeStep = (step: Step, index: number) =>
    `${index}: ${kinds[step.kind]} a=${step.a.toFixed(3)} b=${step.b.toFixed(3)} answers=[${step.releases.map((r) => r.toFixed(2)).join(', ')}]`;

  describe(title, () => {
    beforeEach(() => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
    });
    afterEach(() => vi.restoreAllMocks());

    it.each(seeds)(`seed %i: ${claim}`, async (seed) => {
      const steps = drawSteps(seed, count, kinds.length);
      const { failures } = await run(steps, seed);
      if (failures.length > 0) {
        const shortest = await shrink(steps, 1500, (fewer) => run(fewer, seed));
        const last = await run(shortest, seed);
        const report = [
          `seed ${seed} (OMBREL_PAGE_PROP_SEED=${seed}), ${shortest.length} of ${count} steps still fail (numbered as drawn):`,
          ...shortest.map((step, index) => `${describeStep(step, steps.indexOf(step))}  (${last.trace[index]})`),
          ...last.failures
        ].join('\n');
        expect.fail(report);
      }
    });
  });
}
