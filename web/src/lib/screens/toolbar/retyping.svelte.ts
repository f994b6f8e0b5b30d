// The two steps of changing an object's type: the target is chosen, the
// plan is asked for, then confirmed (or applied at once when it has nothing
// to tell). A second confirmation while the first one runs is ignored.

import type { RetypingOutcome, RetypingPlan } from '$lib/api/records';
import { planIsEmpty, retypingToast } from './object-actions';

export type RetypingDeps = {
  plan(objectId: string, typeId: string): Promise<RetypingPlan | null>;
  apply(objectId: string, typeId: string, conversions: string[]): Promise<RetypingOutcome | null>;
  typeName(typeId: string): string;
  toast(message: string): void;
};

export function createRetyping(deps: RetypingDeps, objectId: string, currentTypeId: string, onClose: () => void) {
  let plan = $state.raw<RetypingPlan | null>(null);
  let targetTypeId = $state('');
  let checked = $state.raw<ReadonlySet<string>>(new Set());
  let applying = $state(false);
  let planning = false;
  let closed = false;

  const close = () => {
    if (closed) return;
    closed = true;
    onClose();
  };

  async function apply(): Promise<void> {
    if (applying || closed || !targetTypeId) return;
    applying = true;
    const typeId = targetTypeId;
    const outcome = await deps.apply(objectId, typeId, [...checked]);
    applying = false;
    close();
    if (outcome) deps.toast(retypingToast(deps.typeName(typeId), outcome));
  }

  return {
    get plan() {
      return plan;
    },
    get targetTypeId() {
      return targetTypeId;
    },
    get checked() {
      return checked;
    },
    get applying() {
      return applying;
    },
    /** The picker's choice: the same type (or none) closes; no plan closes (the store said why). */
    async choose(typeId: string): Promise<void> {
      if (planning || plan || closed) return;
      if (!typeId || typeId === currentTypeId) return close();
      planning = true;
      const answer = await deps.plan(objectId, typeId);
      planning = false;
      if (!answer || closed) return close();
      targetTypeId = typeId;
      if (planIsEmpty(answer)) return apply();
      plan = answer;
    },
    toggle(definitionId: string): void {
      const next = new Set(checked);
      if (!next.delete(definitionId)) next.add(definitionId);
      checked = next;
    },
    confirm: apply,
    cancel(): void {
      if (!applying) close();
    }
  };
}

export type Retyping = ReturnType<typeof createRetyping>;
