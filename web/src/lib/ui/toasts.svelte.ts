// The page's toast list, and the two ways a failed command reaches the user.
//
// A toast vanishes after its duration unless persistent; clicking its action
// runs it once and dismisses the toast. Page-wide state on the page's single
// thread.

import { failureText, type CommandError } from '$lib/api/command';

export type ToastType = 'info' | 'error' | 'success';
export type ToastAction = { label: string; handler: () => void };
export type Toast = {
  id: number;
  message: string;
  type: ToastType;
  persistent: boolean;
  action?: ToastAction;
};

/** How much higher the toasts sit while a control holds the page's bottom edge. */
export const TOAST_LIFT_PX = 52;

let nextToastId = 0;
let toastList = $state<Toast[]>([]);
let liftHolds = $state(0);

export const toastStore = {
  get toasts(): readonly Toast[] {
    return toastList;
  },
  /** Whether a control placed at the bottom (the whiteboard zoom control) keeps the toasts lifted. */
  get lifted(): boolean {
    return liftHolds > 0;
  }
};

/** Lifts the toasts until the returned release runs (once); holds add up. */
export function liftToasts(): () => void {
  liftHolds += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    liftHolds -= 1;
  };
}

export function showToast(
  message: string,
  type: ToastType = 'info',
  persistent = false,
  action?: ToastAction,
  durationMs = 3000
): number {
  const id = nextToastId++;
  const toast: Toast = action ? { id, message, type, persistent, action } : { id, message, type, persistent };
  toastList = [...toastList, toast];
  if (!persistent) setTimeout(() => dismissToast(id), durationMs);
  return id;
}

export function dismissToast(id: number): void {
  if (!toastList.some((toast) => toast.id === id)) return;
  toastList = toastList.filter((toast) => toast.id !== id);
}

/** Runs a toast's action and removes the toast; a toast already gone does nothing. */
export function runToastAction(toast: Toast): void {
  if (!toastList.some((shown) => shown.id === toast.id)) return;
  toast.action?.handler();
  dismissToast(toast.id);
}

// The toast reads the refusal's own sentence; `generic` only when no answer
// came. The log gets one line of text: the page's console reaches the
// program's log, where an object would read "[object Object]". The
// parameters stay out of it (a secret may be among them).
export function reportCommandError(error: CommandError, generic: string, type: ToastType = 'error'): void {
  console.error(`[${error.commandName}] ${error.message}`);
  showToast(failureText(error, generic), type);
}

export function reportError(error: unknown): void {
  console.error(error);
  showToast(failureText(error), 'error');
}
