// Boards made during one test and destroyed after it, in a fresh environment each time.

import { afterEach, beforeEach, vi } from 'vitest';
import { createTestBoard, installBoardEnvironment, type TestBoard } from './board';

export function boardsPerTest(): (options?: Parameters<typeof createTestBoard>[0]) => TestBoard {
  const boards: TestBoard[] = [];
  beforeEach(() => {
    installBoardEnvironment();
    document.documentElement.removeAttribute('data-theme');
  });
  afterEach(() => {
    for (const made of boards.splice(0)) made.controller.destroy();
    document.body.innerHTML = '';
    vi.restoreAllMocks();
  });
  return (options = {}) => {
    const made = createTestBoard(options);
    boards.push(made);
    return made;
  };
}
