// Chromium's Event Timing of key presses, for the measure pages: per
// interaction, the longest of its events from the event to the next frame
// (only those of 16 ms and more are reported).

export const keyInteractions = new Map<number, number>();

new PerformanceObserver((list) => {
  for (const entry of list.getEntries() as PerformanceEventTiming[]) {
    if (!entry.interactionId || !/^key|input/.test(entry.name)) continue;
    keyInteractions.set(entry.interactionId, Math.max(keyInteractions.get(entry.interactionId) ?? 0, entry.duration));
  }
}).observe({ type: 'event', durationThreshold: 16, buffered: false } as PerformanceObserverInit);
