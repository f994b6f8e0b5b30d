#!/usr/bin/env node
// stores_bench: one refresh cycle of the open workspace's stores over 10,000
// objects, 10,000 tree entries and 20,000 property values (one loaded type,
// one open object), on a fake transport that parses each reply from its JSON
// text as the page's bridge does; against JSON.parse of the same replies plus
// one sort of the tree entries, in the same run. Loads the page's own modules
// through vite (web/ must have its npm dependencies). Prints one line per
// figure, and whether the slow-cycle warning of the stores fired.
//
//   node bench/page/stores_bench.mjs [--objects N] [--rounds R]

import { arg, bestAsync, pageModules } from './common.mjs'
const count = arg('--objects', 10000)
const rounds = arg('--rounds', 20)

// Native records as the commands answer them.
const folders = Math.ceil(count / 50)
const objects = Array.from({ length: count }, (_, i) => ({
  id: `o${i}`, object_type_id: 'page', name: `Note ${(i * 7919) % count}`, icon: null, is_template: false,
  template_target_type_id: null, created_at: 1_700_000_000 + i, updated_at: 1_700_000_000 + i, created_by: 'p-1', updated_by: 'p-1'
}))
const entries = Array.from({ length: count }, (_, i) => ({
  id: i < folders ? `f${i}` : `o${i}`,
  name: i < folders ? `Dossier ${i}` : `Note ${(i * 7919) % count}`,
  entry_kind: i < folders ? 'folder' : 'object',
  parent_entry_id: i < folders ? null : `f${i % folders}`,
  position: (i * 31) % 97,
  icon: null,
  object_type_id: i < folders ? null : 'page',
  is_template: false
}))
const values = Array.from({ length: count * 2 }, (_, i) => ({
  object_id: `o${i >> 1}`, property_definition_id: `d${i & 1}`, value: i & 1 ? `${i}` : JSON.stringify(`texte ${i}`)
}))
const definitions = [0, 1].map((n) => ({
  id: `d${n}`, object_type_id: 'page', owner_object_id: null, name: `Prop ${n}`, value_kind: n ? 'number' : 'text',
  container_kind: 'single', is_required: false, is_shown_in_header: false, default_value: null, select_options: null,
  allowed_object_type_ids: null, position: n
}))
const entry = { id: 'w1', name: 'Banc', db_path: '/w/w1.db', server_url: null, auth_token: null, last_opened: null, position: 0 }
const texts = {
  app_list_workspaces: JSON.stringify([entry]),
  get_profile: JSON.stringify({ id: 'p-1' }),
  list_tree_entries: JSON.stringify(entries),
  list_all_objects: JSON.stringify(objects),
  list_objects_by_type: JSON.stringify(objects),
  list_property_values_by_type: JSON.stringify(values),
  list_relations_resolved_by_type: '[]',
  list_property_values: JSON.stringify(values.slice(0, 2)),
  list_property_definitions_for_object: JSON.stringify(definitions),
  list_relations_resolved_for_object: '[]',
  list_tags: JSON.stringify(Array.from({ length: 50 }, (_, i) => ({ id: `t${i}`, name: `Tag ${i}`, color: null }))),
  list_tags_by_object: JSON.stringify(Object.fromEntries(objects.slice(0, 2000).map((o, i) => [o.id, [`t${i % 50}`]]))),
  get_members: JSON.stringify({ owner: 'ana', members: [{ username: 'ana', display_name: 'Ana', email: 'a@x.fr', role: 'owner', profile_id: 'p-1' }] }),
  list_object_types: JSON.stringify([{ id: 'page', name: 'Page', plural_name: 'Pages', icon: null, color: null, is_built_in: true, position: 0, created_at: 1, updated_at: 1, created_by: null, description: null }]),
  list_all_property_definitions: JSON.stringify(definitions),
  get_workspace_setting: 'null',
  suggest_object_types: '[]'
}
// The replies one refresh cycle reads (values of the loaded type included).
const cycleReplies = [
  'list_tree_entries', 'list_all_objects', 'list_objects_by_type', 'list_property_values_by_type', 'list_relations_resolved_by_type',
  'list_tags', 'list_tags_by_object', 'list_property_definitions_for_object', 'list_property_values', 'list_relations_resolved_for_object',
  'get_members', 'list_object_types', 'list_all_property_definitions', 'get_workspace_setting', 'suggest_object_types'
]
const megabytes = cycleReplies.reduce((sum, name) => sum + texts[name].length, 0) / 1024 / 1024

const server = await pageModules()
try {
  const bridge = await server.ssrLoadModule('/src/lib/api/bridge.ts')
  const table = Object.fromEntries(Object.entries(texts).map(([name, text]) => [name, () => JSON.parse(text)]))
  const transport = bridge.tableTransport(table)
  bridge.setTransport(transport)
  const sync = await server.ssrLoadModule('/src/lib/stores/sync-state.svelte.ts')
  // `active` wires the stores a refresh reloads into sync-state, as in the page.
  await server.ssrLoadModule('/src/lib/stores/active.svelte.ts')
  const { workspaceStore } = await server.ssrLoadModule('/src/lib/stores/workspace.svelte.ts')
  const { workspaceRegistry } = await server.ssrLoadModule('/src/lib/stores/workspaces.svelte.ts')
  await workspaceRegistry.loadWorkspaces()
  await workspaceStore.reloadTree()
  await workspaceStore.reloadAll()
  await workspaceStore.loadType('page')
  workspaceStore.openObject('o1')

  const warnings = []
  const warn = console.warn
  console.warn = (...parts) => warnings.push(parts.join(' '))
  const cycle = await bestAsync(rounds, () => sync.metadataRefresh.refresh('w1'), () => { transport.calls.length = 0 })
  console.warn = warn
  const commands = transport.calls.length

  const collator = new Intl.Collator(undefined)
  const baseline = await bestAsync(rounds, async () => {
    const parsed = cycleReplies.map((name) => JSON.parse(texts[name]))
    parsed[0].sort((a, b) => a.position - b.position || collator.compare(a.name, b.name))
  })

  const held = [workspaceStore.allObjects().length, workspaceStore.treeNodeOf('o500') ? 1 : 0, workspaceStore.valuesOf('o9').length]
  console.log(`refresh cycle: ${count} objects, ${count} tree entries, ${values.length} values (${megabytes.toFixed(1)} MiB of replies, ${commands} commands) in ${cycle.toFixed(1)} ms`)
  console.log(`JSON.parse of the same replies + one sort of the entries: ${baseline.toFixed(1)} ms`)
  console.log(`ratio: ${(cycle / baseline).toFixed(2)}x (bound 3x)`)
  console.log(`slow-cycle warning (over 1,500 ms): ${warnings.length > 0 ? 'fired — ' + warnings[0] : 'not fired'}`)
  console.log(`held after the cycle: ${held[0]} objects, tree entry found ${held[1] === 1}, ${held[2]} values of o9`)
  if (cycle / baseline > 3) process.exitCode = 1
} finally {
  await server.close()
}
