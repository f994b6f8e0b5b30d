// When a hover card opens and closes: after the pointer rests on an anchor,
// and a little after it left both the anchor and the card, so that moving
// from a link into its card keeps the card.

export const HOVER_OPEN_DELAY_MS = 400;
export const HOVER_CLOSE_DELAY_MS = 200;

export type HoverIntent<A> = {
  enterAnchor(anchor: A): void;
  enterCard(): void;
  leave(): void;
  closeNow(): void;
  readonly openAnchor: A | null;
};

export function hoverIntent<A>(options: {
  open(anchor: A): void;
  close(): void;
  openDelayMs?: number;
  closeDelayMs?: number;
}): HoverIntent<A> {
  const openDelay = options.openDelayMs ?? HOVER_OPEN_DELAY_MS;
  const closeDelay = options.closeDelayMs ?? HOVER_CLOSE_DELAY_MS;
  let openTimer: ReturnType<typeof setTimeout> | null = null;
  let closeTimer: ReturnType<typeof setTimeout> | null = null;
  let current: A | null = null;

  const cancelOpen = () => {
    if (openTimer !== null) clearTimeout(openTimer);
    openTimer = null;
  };
  const cancelClose = () => {
    if (closeTimer !== null) clearTimeout(closeTimer);
    closeTimer = null;
  };
  const closeNow = () => {
    cancelOpen();
    cancelClose();
    if (current === null) return;
    current = null;
    options.close();
  };

  return {
    enterAnchor(anchor) {
      cancelClose();
      if (anchor === current) return;
      cancelOpen();
      openTimer = setTimeout(() => {
        openTimer = null;
        if (current !== null) {
          current = null;
          options.close();
        }
        current = anchor;
        options.open(anchor);
      }, openDelay);
    },
    enterCard: cancelClose,
    leave() {
      cancelOpen();
      if (current !== null && closeTimer === null) closeTimer = setTimeout(closeNow, closeDelay);
    },
    closeNow,
    get openAnchor() {
      return current;
    }
  };
}
