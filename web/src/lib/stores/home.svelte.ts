// Whether the home surface shows: true at start, hidden by opening any other
// surface, shown again by the home button and Ctrl+J.

function createHomeScreen() {
  let open = $state(true);
  return {
    get open() {
      return open;
    },
    show() {
      open = true;
    },
    hide() {
      open = false;
    }
  };
}

export const homeScreen = createHomeScreen();
