// Keeps redrawing cheap when the shared document changes. The connector index
// answers, without scanning the board, which connectors must be re-routed
// after some elements changed; the change classification tells whether a
// changed element's canvas node can be updated in place or must be rebuilt.

export type ConnectorEnds = { from: string | null; to: string | null };
export type ChangeKind = 'patch' | 'rebuild';

const endId = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

export class ConnectorIndex {
  /** Connector id → the elements its ends are attached to. */
  readonly ends = new Map<string, ConnectorEnds>();
  /** Element id → the connectors attached to it; a set never stays empty. */
  readonly byElement = new Map<string, Set<string>>();

  set(connectorId: string, from: unknown, to: unknown): void {
    const next = { from: endId(from), to: endId(to) };
    const current = this.ends.get(connectorId);
    if (current && current.from === next.from && current.to === next.to) return;
    if (current) this.remove(connectorId);
    this.ends.set(connectorId, next);
    for (const id of [next.from, next.to]) {
      if (id === null) continue;
      let attached = this.byElement.get(id);
      if (!attached) this.byElement.set(id, (attached = new Set()));
      attached.add(connectorId);
    }
  }

  remove(connectorId: string): void {
    const current = this.ends.get(connectorId);
    if (!current) return;
    this.ends.delete(connectorId);
    for (const id of [current.from, current.to]) {
      if (id === null) continue;
      const attached = this.byElement.get(id);
      if (!attached) continue;
      attached.delete(connectorId);
      if (attached.size === 0) this.byElement.delete(id);
    }
  }

  clear(): void {
    this.ends.clear();
    this.byElement.clear();
  }

  has(connectorId: string): boolean {
    return this.ends.has(connectorId);
  }

  /** The connectors to re-route after these elements changed: those among them and those attached to them. */
  affectedBy(ids: Iterable<string>): Set<string> {
    const affected = new Set<string>();
    for (const id of ids) {
      if (this.ends.has(id)) affected.add(id);
      const attached = this.byElement.get(id);
      if (attached) for (const connectorId of attached) affected.add(connectorId);
    }
    return affected;
  }

  all(): string[] {
    return [...this.ends.keys()];
  }
}

const connectorPatchKeys: ReadonlySet<string> = new Set(['z', 'opacity', 'locked', 'groupId']);
const elementPatchKeys: ReadonlySet<string> = new Set([
  'x',
  'y',
  'rotation',
  'z',
  'opacity',
  'locked',
  'groupId',
  'mindmapRoot',
  'mindmapParent',
  'mindmapOrder',
  'mindmapSide',
  'mindmapCollapsed',
  'mindmapManual'
]);

/** "patch" when every changed key can be applied to the live node; anything else rebuilds it. */
export function classifyElementChange(type: unknown, changedKeys: Iterable<string>): ChangeKind {
  if (typeof type !== 'string' || type === '') return 'rebuild';
  const patchable = type === 'connector' ? connectorPatchKeys : elementPatchKeys;
  let any = false;
  for (const key of changedKeys) {
    if (!patchable.has(key)) return 'rebuild';
    any = true;
  }
  return any ? 'patch' : 'rebuild';
}
