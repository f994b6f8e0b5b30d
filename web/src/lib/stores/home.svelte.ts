// Whether the home surface shows: true at start, hidden by opening any other
// surface, shown again by the home button and Ctrl+J. At the page's start the
// first surface may be undecided for a moment (the saved tabs are being
// restored): meanwhile nothing is drawn in the main area, so the home is not
// loaded and drawn only to be replaced.

function createHomeScreen() {
  let open = $state(true);
  let deciding = $state(false);
  return {
    get open() {
      return open;
    },
    /** The start has not decided yet whether the home or a restored tab shows first. */
    get deciding() {
      return deciding;
    },
    show() {
      open = true;
      deciding = false;
    },
    hide() {
      open = false;
      deciding = false;
    },
    /** Called before the page is first drawn, when the start may restore tabs. */
    awaitStart() {
      deciding = true;
    },
    /** The start decided: the home shows if nothing hid it. */
    startDecided() {
      deciding = false;
    }
  };
}

export const homeScreen = createHomeScreen();
