import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { tableTransport, setTransport } from '../bridge';
import * as assets from './assets';
import * as auth from './auth';
import * as content from './content';
import * as exporting from './export';
import * as favorites from './favorites';
import * as history from './history';
import { commandCatalogue } from './index';
import * as members from './members';
import * as objectTypes from './object_types';
import * as objects from './objects';
import * as pm from './pm';
import * as properties from './properties';
import * as remote from './remote';
import * as search from './search';
import * as settings from './settings';
import * as sync from './sync';
import * as tags from './tags';
import * as themes from './themes';
import * as trash from './trash';
import * as tree from './tree';
import * as session from './workspace_session';
import * as workspaces from './workspaces';

const nativeObject = {
  id: 'o1', object_type_id: 'page', name: 'Note', icon: null, is_template: false, template_target_type_id: null,
  created_at: 10, updated_at: 11, created_by: 'p-1', updated_by: null
};
const pageObject = {
  id: 'o1', objectTypeId: 'page', name: 'Note', icon: null, isTemplate: false, templateTargetTypeId: null,
  createdAt: 10, updatedAt: 11, createdBy: 'p-1', updatedBy: null
};
const nativeDefinition = {
  id: 'd1', object_type_id: 't1', owner_object_id: null, name: 'Statut', value_kind: 'single_select', container_kind: 'single',
  is_required: false, is_shown_in_header: true, default_value: null, select_options: ['a'], allowed_object_type_ids: null, position: 0
};
const pageDefinition = {
  id: 'd1', objectTypeId: 't1', ownerObjectId: null, name: 'Statut', valueKind: 'single_select' as const, containerKind: 'single' as const,
  isRequired: false, isShownInHeader: true, defaultValue: null, selectOptions: ['a'], allowedObjectTypeIds: [], position: 0
};
const nativeTreeListEntry = {
  id: 'e1', name: 'Dossier', entry_kind: 'folder', parent_entry_id: null, position: 0, icon: null, object_type_id: null, is_template: false
};
const pageTreeListEntry = {
  id: 'e1', name: 'Dossier', entryKind: 'folder', parentEntryId: null, position: 0, icon: null, objectTypeId: null, isTemplate: false
};
const entry = { id: 'w1', name: 'Équipe', db_path: '/d/w1.db', server_url: null, auth_token: null, last_opened: 5, position: 0 };
const profile = { id: 'p-1', name: 'Zoé', email: null, avatar: null, color: '#4a90d9' };
const filters = { objectTypeIds: ['t1'], tagIds: [], properties: [{ propertyDefinitionId: 'd1', value: { kind: 'current_object' as const } }], unplaced: false, incomplete: true, localColumnNames: ['x'] };
const nativeFilters = { object_type_ids: ['t1'], tag_ids: [], properties: [{ property_definition_id: 'd1', value: { kind: 'current_object' } }], unplaced: false, incomplete: true };
const serverStatus = { url: 'ws://localhost:3001', state: 'listening', error: '' };
const bytes = new Uint8Array([1, 2, 3]);
const nativeType = {
  id: 't1', name: 'Livre', plural_name: 'Livres', icon: null, color: null, is_built_in: false, position: 3,
  created_at: 10, updated_at: 11, created_by: null, description: ''
};
const pageType = {
  id: 't1', name: 'Livre', pluralName: 'Livres', icon: null, color: null, isBuiltIn: false, position: 3,
  createdAt: 10, updatedAt: 11, createdBy: null, description: ''
};
const nativeView = { id: 'v1', object_type_id: 't1', name: 'Table', view_kind: 'table', config: '{}', position: 0 };
const pageView = { id: 'v1', objectTypeId: 't1', name: 'Table', viewKind: 'table', config: '{}', position: 0 };

type Row = { run: () => Promise<unknown>; command: string; payload: unknown; reply?: unknown; result?: unknown; headers?: Record<string, string> };

const nativeCardType = {
  id: 't1', name: 'Livre', plural_name: 'Livres', icon: null, color: null, is_built_in: false, position: 0,
  created_at: 1, updated_at: 2, created_by: 'p-1', description: null
};
const pageCardType = {
  id: 't1', name: 'Livre', pluralName: 'Livres', icon: null, color: null, isBuiltIn: false, position: 0,
  createdAt: 1, updatedAt: 2, createdBy: 'p-1', description: ''
};
const nativeCardView = { id: 'v1', object_type_id: 't1', name: 'Carte', view_kind: 'template', config: '{}', position: 0 };
const pageCardView = { id: 'v1', objectTypeId: 't1', name: 'Carte', viewKind: 'template', config: '{}', position: 0 };

function typeRows(): Row[] {
  return [
    { run: () => objectTypes.listObjectTypes(), command: 'list_object_types', payload: {}, reply: [nativeCardType], result: [pageCardType] },
    { run: () => objectTypes.createObjectType('Livre'), command: 'create_object_type', payload: { name: 'Livre' }, reply: nativeCardType, result: pageCardType },
    { run: () => objectTypes.renameObjectType('t1', 'Livre'), command: 'rename_object_type', payload: { id: 't1', name: 'Livre' }, reply: nativeCardType, result: pageCardType },
    {
      run: () => objectTypes.updateObjectType('t1', { name: 'Livre', pluralName: 'Livre' }),
      command: 'update_object_type', payload: { id: 't1', update: { name: 'Livre', plural_name: 'Livre' } }, reply: nativeCardType, result: pageCardType
    },
    {
      run: () => objectTypes.previewTypeDeletion('t1', 'page'), command: 'preview_type_deletion', payload: { id: 't1', targetTypeId: 'page' },
      reply: { object_count: 2, carried: [], localized: [], emptied: [], absorbed: [] },
      result: { objectCount: 2, carried: [], localized: [], emptied: [], absorbed: [] }
    },
    { run: () => objectTypes.convertAndDeleteObjectType('t1', 'page'), command: 'convert_and_delete_object_type', payload: { id: 't1', targetTypeId: 'page', changedBy: 'p-1' } },
    { run: () => objectTypes.trashObjectsAndDeleteObjectType('t1'), command: 'trash_objects_and_delete_object_type', payload: { id: 't1', deletedBy: 'p-1' } },
    { run: () => objectTypes.undoDeleteObjectType('t1'), command: 'undo_delete_object_type', payload: { id: 't1', changedBy: 'p-1' } },
    { run: () => objectTypes.reorderObjectTypes(['t1']), command: 'reorder_object_types', payload: { orderedIds: ['t1'] } },
    { run: () => objectTypes.countObjectsOfType('t1'), command: 'count_objects_of_type', payload: { objectTypeId: 't1' }, reply: 3, result: 3 },
    { run: () => objectTypes.countReferencesToObjectType('t1'), command: 'count_references_to_object_type', payload: { objectTypeId: 't1' }, reply: 1, result: 1 },
    { run: () => objectTypes.listObjectTypeViews('t1'), command: 'list_object_type_views', payload: { objectTypeId: 't1' }, reply: [nativeCardView], result: [pageCardView] },
    { run: () => objectTypes.getObjectTypeView('v1'), command: 'get_object_type_view', payload: { id: 'v1' }, reply: nativeCardView, result: pageCardView },
    {
      run: () => objectTypes.createObjectTypeView('t1', 'Carte', 'template', '{}'), command: 'create_object_type_view',
      payload: { objectTypeId: 't1', name: 'Carte', viewKind: 'template', config: '{}' }, reply: nativeCardView, result: pageCardView
    },
    { run: () => objectTypes.updateObjectTypeViewConfig('v1', '{}'), command: 'update_object_type_view_config', payload: { id: 'v1', config: '{}' } },
    { run: () => objectTypes.renameObjectTypeView('v1', 'Carte'), command: 'rename_object_type_view', payload: { id: 'v1', name: 'Carte' }, reply: nativeCardView, result: pageCardView },
    { run: () => objectTypes.deleteObjectTypeView('v1'), command: 'delete_object_type_view', payload: { id: 'v1' } },
    { run: () => objectTypes.exportObjectTypeAsCsv('t1'), command: 'export_object_type_as_csv', payload: { objectTypeId: 't1' }, reply: 'a', result: 'a' },
    { run: () => objectTypes.exportObjectTypeAsJson('t1'), command: 'export_object_type_as_json', payload: { objectTypeId: 't1' }, reply: '{}', result: '{}' },
    {
      run: () => objectTypes.suggestObjectTypes(), command: 'suggest_object_types', payload: {},
      reply: [{ signature: 's', common_property_names: ['A'], object_ids: ['o1'], suggested_existing_type_id: null }],
      result: [{ signature: 's', commonPropertyNames: ['A'], objectIds: ['o1'], suggestedExistingTypeId: null }]
    },
    { run: () => objectTypes.dismissTypeSuggestion('s', ['o1']), command: 'dismiss_type_suggestion', payload: { signature: 's', objectIds: ['o1'] } },
    {
      run: () => objectTypes.createTypeFromSuggestion(['o1'], ['A'], 'Nouveau Type'), command: 'create_type_from_suggestion',
      payload: { objectIds: ['o1'], propertyNames: ['A'], newTypeName: 'Nouveau Type', changedBy: 'p-1' }, reply: nativeCardType, result: pageCardType
    },
    {
      run: () => objectTypes.attachObjectsToTypeFromSuggestion('t1', ['o1'], ['A']), command: 'attach_objects_to_type_from_suggestion',
      payload: { existingTypeId: 't1', objectIds: ['o1'], propertyNames: ['A'], changedBy: 'p-1' }, reply: nativeCardType, result: pageCardType
    }
  ];
}

/** Project records pass through unchanged, so one opaque record stands for each reply. */
function pmRows(): Row[] {
  const record = { id: 'r1', marker: 'native' };
  const fields = { title: 'T', expected: 'E', prerequisites: '[]', steps: '[]', observed: '', severity: 'major', disciplines: '[]' };
  const { observed: _observed, ...createFields } = fields;
  const idOnly: [string, (id: string) => Promise<unknown>, boolean][] = [
    ['pm_archive_workstream', pm.pmArchiveWorkstream, false],
    ['pm_restore_workstream', pm.pmRestoreWorkstream, false],
    ['pm_delete_workstream', pm.pmDeleteWorkstream, false],
    ['pm_untriage_task', pm.pmUntriageTask, true],
    ['pm_archive_task', pm.pmArchiveTask, false],
    ['pm_restore_task', pm.pmRestoreTask, true],
    ['pm_delete_task', pm.pmDeleteTask, false],
    ['pm_close_milestone', pm.pmCloseMilestone, true],
    ['pm_cut_milestone_scope', pm.pmCutMilestoneScope, true],
    ['pm_archive_milestone', pm.pmArchiveMilestone, false],
    ['pm_restore_milestone', pm.pmRestoreMilestone, false],
    ['pm_delete_milestone', pm.pmDeleteMilestone, false],
    ['pm_archive_test_case', pm.pmArchiveTestCase, false],
    ['pm_restore_test_case', pm.pmRestoreTestCase, true],
    ['pm_delete_test_case', pm.pmDeleteTestCase, false],
    ['pm_delete_discipline', pm.pmDeleteDiscipline, false],
    ['pm_delete_link', pm.pmDeleteLink, false],
    ['pm_unlink_bug', pm.pmUnlinkBug, false]
  ];
  const withRecord = (row: Row): Row => ({ ...row, reply: record, result: record });
  return [
    withRecord({ run: () => pm.pmGetState(), command: 'pm_get_state', payload: {} }),
    { run: () => pm.pmStateRevision(), command: 'pm_state_revision', payload: {}, reply: 7, result: 7 },
    { run: () => pm.pmEnableModule(), command: 'pm_enable_module', payload: {} },
    { run: () => pm.pmTakeNotifications('zoe'), command: 'pm_take_notifications', payload: { username: 'zoe' }, reply: [record], result: [record] },
    { run: () => pm.pmTakeNotifications('zoe'), command: 'pm_take_notifications', payload: { username: 'zoe' }, reply: null, result: [] },
    withRecord({
      run: () => pm.pmCreateNotification({ kind: 'mention', target: 'ana', actor: 'zoe', taskId: null, nodeId: 'o1', context: 'Note' }),
      command: 'pm_create_notification', payload: { kind: 'mention', target: 'ana', actor: 'zoe', taskId: null, nodeId: 'o1', context: 'Note' }
    }),
    withRecord({ run: () => pm.pmCreateWorkstream('W', 'zoe'), command: 'pm_create_workstream', payload: { name: 'W', createdBy: 'zoe' } }),
    withRecord({ run: () => pm.pmUpdateWorkstream('w1', 'W', null), command: 'pm_update_workstream', payload: { id: 'w1', name: 'W', description: null } }),
    {
      run: () => pm.pmOrganizeWorkstreams([{ id: 'w1', category: null }, { id: 'w2', category: 'Design' }]), command: 'pm_organize_workstreams',
      payload: { items: [{ id: 'w1', category: null }, { id: 'w2', category: 'Design' }] }
    },
    { run: () => pm.pmSetWorkstreamsCategory(['w1'], null), command: 'pm_set_workstreams_category', payload: { ids: ['w1'], category: null } },
    withRecord({
      run: () => pm.pmCreateTask({ title: 'T', type_id: null, workstream_id: 'w1', deadline: null, author: 'zoe' }), command: 'pm_create_task',
      payload: { new: { title: 'T', type_id: null, workstream_id: 'w1', deadline: null, author: 'zoe' } }
    }),
    withRecord({ run: () => pm.pmUpdateTask('k1', { title: 'U' }, 'zoe'), command: 'pm_update_task', payload: { id: 'k1', update: { title: 'U' }, actor: 'zoe' } }),
    withRecord({ run: () => pm.pmSetTaskStatus('k1', 'done', 'zoe'), command: 'pm_set_task_status', payload: { id: 'k1', status: 'done', actor: 'zoe' } }),
    withRecord({ run: () => pm.pmTriageTask('k1', 'w1', '2026-01-02'), command: 'pm_triage_task', payload: { id: 'k1', workstreamId: 'w1', deadline: '2026-01-02' } }),
    withRecord({ run: () => pm.pmMoveTaskToWorkstream('k1', 'w2'), command: 'pm_move_task_to_workstream', payload: { id: 'k1', workstreamId: 'w2' } }),
    { run: () => pm.pmSetTaskPosition('k1', 3), command: 'pm_set_task_position', payload: { id: 'k1', position: 3 } },
    withRecord({ run: () => pm.pmCreateMilestone('M', '2026-02-01'), command: 'pm_create_milestone', payload: { name: 'M', dueDate: '2026-02-01' } }),
    withRecord({ run: () => pm.pmUpdateMilestone('m1', null, '2026-03-01'), command: 'pm_update_milestone', payload: { id: 'm1', name: null, dueDate: '2026-03-01' } }),
    withRecord({ run: () => pm.pmCreateTestCase('w1', createFields), command: 'pm_create_test_case', payload: { workstreamId: 'w1', ...createFields } }),
    withRecord({ run: () => pm.pmUpdateTestCase('c1', fields), command: 'pm_update_test_case', payload: { id: 'c1', ...fields } }),
    withRecord({ run: () => pm.pmSetTestCaseResult('c1', 'passed'), command: 'pm_set_test_case_result', payload: { id: 'c1', result: 'passed' } }),
    {
      run: () => pm.pmUpsertTaskType({ id: 'y1', name: 'Bug', color: '#f00', position: 1 }), command: 'pm_upsert_task_type',
      payload: { taskType: { id: 'y1', name: 'Bug', color: '#f00', position: 1 } }
    },
    { run: () => pm.pmDeleteTaskType('y1', null), command: 'pm_delete_task_type', payload: { id: 'y1', fallbackId: null } },
    {
      run: () => pm.pmUpsertDiscipline({ id: 'd1', name: 'QA', color: '#0f0', position: 0 }), command: 'pm_upsert_discipline',
      payload: { discipline: { id: 'd1', name: 'QA', color: '#0f0', position: 0 } }
    },
    withRecord({ run: () => pm.pmCreateLink('w1', 'o1', true), command: 'pm_create_link', payload: { workstreamId: 'w1', targetId: 'o1', isSpec: true } }),
    withRecord({ run: () => pm.pmSetLinkSpec('l1', false), command: 'pm_set_link_spec', payload: { id: 'l1', isSpec: false } }),
    withRecord({ run: () => pm.pmLinkBug('c1', 'k1', 'zoe'), command: 'pm_link_bug', payload: { testCaseId: 'c1', taskId: 'k1', createdBy: 'zoe' } }),
    ...idOnly.map(([command, run, answers]): Row => {
      const row: Row = { run: () => run('x1'), command, payload: { id: 'x1' } };
      return answers ? withRecord(row) : row;
    })
  ];
}

const rows: Row[] = [
  // workspaces
  {
    run: () => workspaces.appAddWorkspace({ id: 'w1', name: 'Équipe', serverUrl: null, authToken: null }),
    command: 'app_add_workspace', payload: { id: 'w1', name: 'Équipe', serverUrl: null, authToken: null }, reply: entry, result: entry
  },
  { run: () => workspaces.getProfile(), command: 'get_profile', payload: {}, reply: profile, result: profile },
  { run: () => workspaces.saveProfile(profile), command: 'save_profile', payload: { profile } },
  { run: () => workspaces.appListWorkspaces(), command: 'app_list_workspaces', payload: {}, reply: [entry], result: [entry] },
  { run: () => workspaces.createLocalWorkspace('A'), command: 'create_local_workspace', payload: { name: 'A' }, reply: entry, result: entry },
  { run: () => workspaces.importWorkspaceDb('A', '/i/x.db'), command: 'import_workspace_db', payload: { name: 'A', srcPath: '/i/x.db' }, reply: entry, result: entry },
  { run: () => workspaces.appRemoveWorkspace('w1'), command: 'app_remove_workspace', payload: { id: 'w1' } },
  { run: () => workspaces.appRenameWorkspace('w1', 'B'), command: 'app_rename_workspace', payload: { id: 'w1', name: 'B' } },
  { run: () => workspaces.forgetWorkspace('w1'), command: 'forget_workspace', payload: { id: 'w1' } },
  { run: () => workspaces.pickWorkspaceFile(), command: 'pick_workspace_file', payload: {}, reply: { path: '/p', file_name: 'p' }, result: { path: '/p', file_name: 'p' } },
  { run: () => workspaces.stageImportFile(bytes), command: 'stage_import_file', payload: bytes, reply: '/imports/a', result: '/imports/a' },
  { run: () => workspaces.localSyncSecret(), command: 'local_sync_secret', payload: {}, reply: 's', result: 's' },
  { run: () => workspaces.localServerStatus(), command: 'local_server_status', payload: {}, reply: serverStatus, result: serverStatus },
  { run: () => workspaces.isSharedOnNetwork(), command: 'is_shared_on_network', payload: {}, reply: true, result: true },
  { run: () => workspaces.localIpAddress(), command: 'local_ip_address', payload: {}, reply: null, result: null },
  { run: () => session.openWorkspace('w1', 'Équipe'), command: 'open_workspace', payload: { workspaceId: 'w1', name: 'Équipe' } },
  // search
  { run: () => search.buildSearchIndex(), command: 'build_search_index', payload: {} },
  { run: () => search.rebuildReferenceIndex(), command: 'rebuild_reference_index', payload: {} },
  { run: () => search.reindexObject('o1'), command: 'reindex_object', payload: { objectId: 'o1' } },
  { run: () => search.quickAccessSearch('ab'), command: 'quick_access_search', payload: { query: 'ab', filters: null }, reply: [], result: [] },
  {
    run: () => search.quickAccessPropertyMatches({ propertyDefinitionId: 'd1', value: { kind: 'literal', value: 'x' } }),
    command: 'quick_access_property_matches', payload: { clause: { property_definition_id: 'd1', value: { kind: 'literal', value: 'x' } } }, reply: ['o1'], result: ['o1']
  },
  { run: () => search.listReferencingObjects('o1'), command: 'list_referencing_objects', payload: { objectId: 'o1' }, reply: [], result: [] },
  { run: () => search.listRelatingObjects('o1'), command: 'list_relating_objects', payload: { objectId: 'o1' }, reply: [], result: [] },
  // sharing
  {
    run: () => auth.createWorkspaceInvitation({ workspaceId: 'w1', label: 'x', role: 'editor', lifetimeSeconds: 60, maxUses: null }),
    command: 'create_workspace_invitation', payload: { workspaceId: 'w1', label: 'x', role: 'editor', lifetimeSeconds: 60, maxUses: null }, reply: { secret: 's' }, result: { secret: 's' }
  },
  { run: () => auth.listWorkspaceInvitations('w1'), command: 'list_workspace_invitations', payload: { workspaceId: 'w1' }, reply: [], result: [] },
  { run: () => auth.revokeWorkspaceInvitation('w1', 'i1'), command: 'revoke_workspace_invitation', payload: { workspaceId: 'w1', invitationId: 'i1' } },
  { run: () => auth.listWorkspaceAccesses('w1'), command: 'list_workspace_accesses', payload: { workspaceId: 'w1' }, reply: [], result: [] },
  { run: () => auth.setWorkspaceAccessRole('w1', 'a1', 'viewer'), command: 'set_workspace_access_role', payload: { workspaceId: 'w1', accessId: 'a1', role: 'viewer' } },
  { run: () => auth.revokeWorkspaceAccess('w1', 'a1'), command: 'revoke_workspace_access', payload: { workspaceId: 'w1', accessId: 'a1' } },
  { run: () => remote.createMilestoneVersion('w1', 't1', 'Jalon'), command: 'create_milestone_version', payload: { workspaceId: 'w1', targetId: 't1', label: 'Jalon' }, reply: { id: 'v1' }, result: { id: 'v1' } },
  { run: () => remote.createRestoreVersion('w1', 't1', ''), command: 'create_restore_version', payload: { workspaceId: 'w1', targetId: 't1', label: '' }, reply: { id: 'v2' }, result: { id: 'v2' } },
  { run: () => remote.listVersions('w1', 't1'), command: 'list_versions', payload: { workspaceId: 'w1', targetId: 't1' }, reply: [], result: [] },
  { run: () => remote.getVersion('w1', 'v1'), command: 'get_version', payload: { workspaceId: 'w1', versionId: 'v1' }, reply: { id: 'v1' }, result: { id: 'v1' } },
  { run: () => remote.deleteVersion('w1', 'v1'), command: 'delete_version', payload: { workspaceId: 'w1', versionId: 'v1' } },
  { run: () => remote.presenceHeartbeat('w1'), command: 'presence_heartbeat', payload: { workspaceId: 'w1' }, reply: null, result: null },
  { run: () => remote.resolveEmbedUrl('https://a.b/'), command: 'resolve_embed_url', payload: { url: 'https://a.b/' }, reply: { final_url: 'https://a.b/', frameable: true }, result: { final_url: 'https://a.b/', frameable: true } },
  {
    run: () => sync.joinRemoteWorkspace({ name: 'A', serverUrl: 'wss://s', workspaceId: 'w1', invite: 'i' }),
    command: 'join_remote_workspace', payload: { name: 'A', serverUrl: 'wss://s', workspaceId: 'w1', invite: 'i' }, reply: entry, result: entry
  },
  {
    run: () => sync.createRemoteWorkspace({ name: 'A', serverUrl: 's', secret: 'k', username: 'ana', displayName: 'Ana', email: '' }),
    command: 'create_remote_workspace', payload: { name: 'A', serverUrl: 's', secret: 'k', username: 'ana', displayName: 'Ana', email: '' }, reply: entry, result: entry
  },
  {
    run: () => sync.syncWorkspaceMetadata('w1', { username: 'ana', displayName: 'Ana', email: '' }),
    command: 'sync_workspace_metadata', payload: { workspaceId: 'w1', username: 'ana', displayName: 'Ana', email: '', force: false }, reply: { synced: true }, result: { synced: true }
  },
  { run: () => sync.peerMetadataRevision(), command: 'peer_metadata_revision', payload: {}, reply: 4, result: 4 },
  { run: () => sync.localMetadataRevision(), command: 'local_metadata_revision', payload: {}, reply: 9, result: 9 },
  {
    run: () => sync.checkServerOrigin('w1', 'http://127.0.0.1:5312'),
    command: 'check_server_origin', payload: { workspaceId: 'w1', origin: 'http://127.0.0.1:5312' }, reply: true, result: true
  },
  // objects
  { run: () => objects.listObjectsPage(null, 500), command: 'list_all_objects', payload: { afterName: null, afterId: null, limit: 500 }, reply: [nativeObject], result: [pageObject] },
  {
    run: () => objects.listObjectsPage({ name: 'Note', id: 'o-1' }, 500),
    command: 'list_all_objects',
    payload: { afterName: 'Note', afterId: 'o-1', limit: 500 },
    reply: [],
    result: []
  },
  { run: () => objects.listObjectsByType('page'), command: 'list_objects_by_type', payload: { objectTypeId: 'page' }, reply: [nativeObject], result: [pageObject] },
  { run: () => objects.getObject('o1'), command: 'get_object', payload: { id: 'o1' }, reply: null, result: null },
  {
    run: () => objects.createObject({ objectTypeId: 'page', name: 'Note', placement: { parentEntryId: null, position: null } }),
    command: 'create_object',
    payload: { object: { object_type_id: 'page', name: 'Note', icon: null, created_by: 'p-1', placement: { parent_entry_id: null, position: null }, template_id: null } },
    reply: nativeObject, result: pageObject
  },
  { run: () => objects.createUnplacedWhiteboard('Tableau'), command: 'create_unplaced_whiteboard', payload: { name: 'Tableau', createdBy: 'p-1' }, reply: nativeObject, result: pageObject },
  { run: () => objects.renameObject('o1', 'N'), command: 'rename_object', payload: { id: 'o1', name: 'N', changedBy: 'p-1' } },
  {
    run: () => objects.planTypeChange('o1', 't2'), command: 'plan_type_change', payload: { objectId: 'o1', targetTypeId: 't2' },
    reply: { object_id: 'o1', target_type_id: 't2', carried: [{ definition_id: 'd1', name: 'A' }] },
    result: {
      objectId: 'o1', targetTypeId: 't2', convertible: [], localized: [], emptied: [], absorbed: [],
      carried: [{ definitionId: 'd1', name: 'A', valueKind: null, containerKind: null, targetDefinitionId: null, targetValueKind: null, targetName: null }]
    }
  },
  {
    run: () => objects.setObjectType('o1', 't2', []), command: 'set_object_type', payload: { objectId: 'o1', objectTypeId: 't2', conversions: [], changedBy: 'p-1' },
    reply: { carried: ['d1'] }, result: { carried: ['d1'], converted: [], localized: [], emptied: [], absorbed: [] }
  },
  {
    run: () => objects.updateObject('o1', { icon: null, isTemplate: true, templateTargetTypeId: undefined }), command: 'update_object',
    payload: { id: 'o1', update: { icon: null, is_template: true }, changedBy: 'p-1' }
  },
  { run: () => objects.removeObject('o1'), command: 'remove_object', payload: { id: 'o1', changedBy: 'p-1' } },
  { run: () => objects.saveObjectAsTemplate('o1', 'Modèle'), command: 'save_object_as_template', payload: { sourceObjectId: 'o1', name: 'Modèle', changedBy: 'p-1' }, reply: nativeObject, result: pageObject },
  {
    run: () => objects.applyTemplate('m1', 'o1'), command: 'apply_template', payload: { templateId: 'm1', targetObjectId: 'o1', changedBy: 'p-1' },
    reply: { properties_added: 1, relations_added: 0, tags_added: 2, content_applied: true },
    result: { propertiesAdded: 1, relationsAdded: 0, tagsAdded: 2, contentApplied: true }
  },
  { run: () => objects.queryObjectsForView(filters), command: 'query_objects_for_view', payload: { filters: nativeFilters, hostObjectId: null }, reply: [nativeObject], result: [pageObject] },
  { run: () => objects.listIncompleteObjectsForType('t1'), command: 'list_incomplete_objects_for_type', payload: { objectTypeId: 't1' }, reply: ['o1'], result: ['o1'] },
  { run: () => objects.isObjectIncomplete('o1'), command: 'is_object_incomplete', payload: { objectId: 'o1' }, reply: false, result: false },
  {
    run: () => exporting.saveTextFile('Notes.md', 'md', '# Notes'), command: 'save_text_file', payload: { fileName: 'Notes.md', extension: 'md', contents: '# Notes' },
    reply: '/tmp/Notes.md', result: '/tmp/Notes.md'
  },
  {
    run: () => exporting.savePngFile(bytes, 'Plan été #1.png'), command: 'save_png_file', payload: bytes,
    headers: { 'x-file-name': 'Plan%20%C3%A9t%C3%A9%20%231.png' }, reply: null, result: null
  },
  { run: () => exporting.exportViewAsCsv(filters, 'o1'), command: 'export_view_as_csv', payload: { filters: nativeFilters, hostObjectId: 'o1' }, reply: 'a,b', result: 'a,b' },
  { run: () => exporting.exportViewAsJson(filters), command: 'export_view_as_json', payload: { filters: nativeFilters, hostObjectId: null }, reply: '[]', result: '[]' },
  // properties
  { run: () => properties.listAllPropertyDefinitions(), command: 'list_all_property_definitions', payload: {}, reply: [nativeDefinition], result: [pageDefinition] },
  { run: () => properties.listPropertyDefinitionsForObject('o1'), command: 'list_property_definitions_for_object', payload: { objectId: 'o1' }, reply: [nativeDefinition], result: [pageDefinition] },
  { run: () => properties.listLocalDefinitionsForObjects(['o1']), command: 'list_local_definitions_for_objects', payload: { objectIds: ['o1'] }, reply: [], result: [] },
  {
    run: () => properties.upsertPropertyDefinition(pageDefinition), command: 'upsert_property_definition',
    payload: { definition: { ...nativeDefinition, allowed_object_type_ids: null }, changedBy: 'p-1' }, reply: nativeDefinition, result: pageDefinition
  },
  { run: () => properties.countPropertyDefinitionUsage('d1'), command: 'count_property_definition_usage', payload: { id: 'd1' }, reply: 3, result: 3 },
  {
    run: () => properties.countPropertyValuesToConform('d1', 'text', 'list'), command: 'count_property_values_to_conform',
    payload: { id: 'd1', valueKind: 'text', containerKind: 'list' }, reply: { converted: 2, removed: 1 }, result: { converted: 2, removed: 1 }
  },
  { run: () => properties.removePropertyDefinition('d1', 'localize'), command: 'remove_property_definition', payload: { id: 'd1', mode: 'localize', changedBy: 'p-1' }, reply: ['o1'], result: ['o1'] },
  { run: () => properties.promotePropertyToType('d1'), command: 'promote_property_to_type', payload: { id: 'd1' }, reply: nativeDefinition, result: pageDefinition },
  { run: () => properties.copyPropertyDefinitions(['d1'], 't2'), command: 'copy_property_definitions', payload: { definitionIds: ['d1'], targetTypeId: 't2' }, reply: [nativeDefinition], result: [pageDefinition] },
  { run: () => properties.reorderPropertyDefinitions(['d2', 'd1']), command: 'reorder_property_definitions', payload: { orderedIds: ['d2', 'd1'] } },
  {
    run: () => properties.listPropertyValues('o1'), command: 'list_property_values', payload: { objectId: 'o1' },
    reply: [{ object_id: 'o1', property_definition_id: 'd1', value: '"a"' }], result: [{ objectId: 'o1', propertyDefinitionId: 'd1', value: '"a"' }]
  },
  {
    run: () => properties.listPropertyValuesByTypePage('t1', null, 500),
    command: 'list_property_values_by_type',
    payload: { objectTypeId: 't1', afterObjectId: null, afterDefinitionId: null, limit: 500 },
    reply: [{ object_id: 'o1', property_definition_id: 'd1', value: '"a"' }],
    result: [{ objectId: 'o1', propertyDefinitionId: 'd1', value: '"a"' }]
  },
  {
    run: () => properties.listPropertyValuesByTypePage('t1', { objectId: 'o1', propertyDefinitionId: 'd1' }, 500),
    command: 'list_property_values_by_type',
    payload: { objectTypeId: 't1', afterObjectId: 'o1', afterDefinitionId: 'd1', limit: 500 },
    reply: [],
    result: []
  },
  {
    run: () => properties.writePropertyValue('o1', 'd1', ['a', 'b']), command: 'set_property_value',
    payload: { objectId: 'o1', propertyDefinitionId: 'd1', value: '["a","b"]', changedBy: 'p-1' }
  },
  { run: () => properties.writePropertyValue('o1', 'd1', null), command: 'clear_property_value', payload: { objectId: 'o1', propertyDefinitionId: 'd1', changedBy: 'p-1' } },
  { run: () => properties.writePropertyValue('o1', 'd1', undefined), command: 'clear_property_value', payload: { objectId: 'o1', propertyDefinitionId: 'd1', changedBy: 'p-1' } },
  { run: () => properties.clearPropertyValue('o1', 'd1'), command: 'clear_property_value', payload: { objectId: 'o1', propertyDefinitionId: 'd1', changedBy: 'p-1' } },
  {
    run: () => properties.replacePropertyValues('o1', [{ objectId: 'o1', propertyDefinitionId: 'd1', value: '1' }]), command: 'replace_property_values',
    payload: { objectId: 'o1', values: [{ object_id: 'o1', property_definition_id: 'd1', value: '1' }], changedBy: 'p-1' }
  },
  {
    run: () => properties.listRelationValues('o1'), command: 'list_relation_values', payload: { objectId: 'o1' },
    reply: [{ object_id: 'o1', property_definition_id: 'd1', target_object_id: 'o2', position: 0 }],
    result: [{ objectId: 'o1', propertyDefinitionId: 'd1', targetObjectId: 'o2', position: 0 }]
  },
  {
    run: () => properties.listRelationsResolvedForObject('o1'), command: 'list_relations_resolved_for_object', payload: { objectId: 'o1' },
    reply: [
      { object_id: 'o1', property_definition_id: 'd1', target_object_id: 'o2', position: 0, target: { name: 'B', icon: null, object_type_id: 'page', is_trashed: true } },
      { object_id: 'o1', property_definition_id: 'd1', target_object_id: 'o3', position: 1, target: null }
    ],
    result: [
      { objectId: 'o1', propertyDefinitionId: 'd1', targetObjectId: 'o2', position: 0, target: { name: 'B', icon: null, objectTypeId: 'page', isTrashed: true } },
      { objectId: 'o1', propertyDefinitionId: 'd1', targetObjectId: 'o3', position: 1, target: null }
    ]
  },
  { run: () => properties.listRelationsResolvedByType('t1'), command: 'list_relations_resolved_by_type', payload: { objectTypeId: 't1' }, reply: [], result: [] },
  {
    run: () => properties.replaceRelationValues('o1', [{ objectId: 'o1', propertyDefinitionId: 'd1', targetObjectId: 'o2', position: 0 }]),
    command: 'replace_relation_values',
    payload: { objectId: 'o1', relations: [{ object_id: 'o1', property_definition_id: 'd1', target_object_id: 'o2', position: 0 }], changedBy: 'p-1' }
  },
  // trash and tree
  {
    run: () => trash.listTrashEntries(), command: 'list_trash_entries', payload: {},
    reply: [{ id: 'x', original_entry_id: 'e', name: '(élément supprimé)', entry_kind: 'object', content_state: null, deleted_at: 3, deleted_by: null, icon: null, created_by: null }],
    result: [{ id: 'x', originalEntryId: 'e', name: '(élément supprimé)', entryKind: 'object', contentState: null, deletedAt: 3, deletedBy: null }]
  },
  { run: () => trash.moveTreeEntryToTrash('e1', 'p-9'), command: 'move_tree_entry_to_trash', payload: { entryId: 'e1', deletedBy: 'p-9' } },
  { run: () => trash.deleteObject('o1', 'p-9'), command: 'delete_object', payload: { id: 'o1', deletedBy: 'p-9' } },
  { run: () => trash.restoreTrashEntry('x'), command: 'restore_trash_entry', payload: { trashId: 'x', changedBy: 'p-1' }, reply: 'o1', result: 'o1' },
  // history
  {
    run: () => history.listObjectHistoryEvents('o1'), command: 'list_object_history_events', payload: { objectId: 'o1' },
    reply: [{
      id: 'e1', object_id: 'o1', event_kind: 'name', property_definition_id: null, property_name: null, element_id: null,
      previous_value: '"A"', next_value: '"B"', changed_at_ms: 5, ordinal: 0, changed_by: 'p-1', is_baseline: false, caused_by: null
    }],
    result: [{
      id: 'e1', objectId: 'o1', eventKind: 'name', propertyDefinitionId: null, propertyName: null, elementId: null,
      previousValue: '"A"', nextValue: '"B"', changedAtMs: 5, ordinal: 0, changedBy: 'p-1', isBaseline: false, causedBy: null
    }]
  },
  {
    run: () => history.listRestorableObjectEvents('o1'), command: 'list_restorable_object_events', payload: { objectId: 'o1' },
    reply: [{ event_id: 'e1', changes: [{ kind: 'name', current_value: '"B"', restored_value: '"A"' }], needs_confirmation: false, fingerprint: 'f' }],
    result: [{
      eventId: 'e1', needsConfirmation: false, fingerprint: 'f',
      changes: [{
        kind: 'name', definitionId: null, propertyName: null, valueKind: null, elementId: null, elementName: null,
        currentValue: '"B"', restoredValue: '"A"', present: null
      }]
    }]
  },
  {
    run: () => history.reconstructObjectAt('o1', 7), command: 'reconstruct_object_at',
    payload: { objectId: 'o1', atMs: 7, anchorSnapshot: null, anchorAtMs: null },
    reply: { object_id: 'o1', at_ms: 7, name: 'A', object_type_id: 'page', object_type_name: 'Page', properties: [], tags: [{ id: 't1', name: null }], anchored: false },
    result: { objectId: 'o1', atMs: 7, name: 'A', objectTypeId: 'page', objectTypeName: 'Page', properties: [], tags: [{ id: 't1', name: null }], anchored: false }
  },
  {
    run: () => history.planObjectPointRestoration('o1', 7, { snapshot: '{}', atMs: 3 }), command: 'plan_object_point_restoration',
    payload: { objectId: 'o1', atMs: 7, anchorSnapshot: '{}', anchorAtMs: 3 },
    reply: { at_ms: 7, changes: [], skipped: [{ kind: 'tag', name: 'x', property_name: null, reason: 'tag_deleted' }], untouched_properties: [], past_type_name: null, relation_order_not_restored: false, beyond_history_depth: true, fingerprint: 'f' },
    result: {
      atMs: 7, changes: [], skipped: [{ kind: 'tag', name: 'x', propertyName: null, reason: 'tag_deleted' }], untouchedProperties: [],
      pastTypeName: null, relationOrderNotRestored: false, beyondHistoryDepth: true, fingerprint: 'f'
    }
  },
  {
    run: () => history.restoreObjectToPoint('o1', 7, { fingerprint: 'f', notBeforeMs: 9 }), command: 'restore_object_to_point',
    payload: { objectId: 'o1', atMs: 7, anchorSnapshot: null, anchorAtMs: null, fingerprint: 'f', notBeforeMs: 9, changedBy: 'p-1' },
    reply: { restoration_event_id: null, renamed_to: null, values_changed: false, tags_changed: false },
    result: { restorationEventId: null, renamedTo: null, valuesChanged: false, tagsChanged: false }
  },
  {
    run: () => history.restoreObjectEvent('o1', 'e1'), command: 'restore_object_event',
    payload: { objectId: 'o1', eventId: 'e1', fingerprint: null, changedBy: 'p-1' },
    reply: { restoration_event_id: 'r1', renamed_to: 'A', values_changed: false, tags_changed: true },
    result: { restorationEventId: 'r1', renamedTo: 'A', valuesChanged: false, tagsChanged: true }
  },
  { run: () => trash.deleteTrashEntry('x'), command: 'delete_trash_entry', payload: { trashId: 'x', changedBy: 'p-1' } },
  { run: () => trash.emptyTrash(), command: 'empty_trash', payload: { changedBy: 'p-1' } },
  { run: () => tree.listTreeEntries(), command: 'list_tree_entries', payload: {}, reply: [nativeTreeListEntry], result: [pageTreeListEntry] },
  { run: () => tree.createWhiteboard('T', null, 'p-9'), command: 'create_whiteboard', payload: { name: 'T', parentEntryId: null, createdBy: 'p-9' }, reply: nativeTreeListEntry, result: pageTreeListEntry },
  { run: () => tree.moveTreeEntry('e1', 'e2'), command: 'move_tree_entry', payload: { id: 'e1', parentEntryId: 'e2' } },
  { run: () => tree.reorderTreeEntries(['e2', 'e1']), command: 'reorder_tree_entries', payload: { orderedIds: ['e2', 'e1'] } },
  {
    run: () => tree.placeObjectInTree('o1', null), command: 'place_object_in_tree', payload: { objectId: 'o1', parentEntryId: null, position: null },
    reply: { id: 'o1', entry_kind: 'object', parent_entry_id: null, position: 4 }, result: { id: 'o1', entryKind: 'object', parentEntryId: null, position: 4 }
  },
  { run: () => tree.removeObjectFromTree('o1'), command: 'remove_object_from_tree', payload: { objectId: 'o1' } },
  // object types and views
  { run: () => objectTypes.createObjectType('Livre'), command: 'create_object_type', payload: { name: 'Livre' }, reply: nativeType, result: pageType },
  {
    run: () => objectTypes.updateObjectType('t1', { icon: null, name: 'Livre' }), command: 'update_object_type',
    payload: { id: 't1', update: { name: 'Livre', icon: null } }, reply: nativeType, result: pageType
  },
  { run: () => objectTypes.renameObjectType('t1', 'Livre'), command: 'rename_object_type', payload: { id: 't1', name: 'Livre' }, reply: nativeType, result: pageType },
  { run: () => objectTypes.getObjectType('t1'), command: 'get_object_type', payload: { id: 't1' }, reply: nativeType, result: pageType },
  { run: () => objectTypes.listObjectTypes(), command: 'list_object_types', payload: {}, reply: [nativeType], result: [pageType] },
  { run: () => objectTypes.reorderObjectTypes(['t2', 't1']), command: 'reorder_object_types', payload: { orderedIds: ['t2', 't1'] } },
  { run: () => objectTypes.countObjectsOfType('t1'), command: 'count_objects_of_type', payload: { objectTypeId: 't1' }, reply: 4, result: 4 },
  {
    run: () => objectTypes.countReferencesToObjectType('t1'), command: 'count_references_to_object_type', payload: { objectTypeId: 't1' },
    reply: 2, result: 2
  },
  {
    run: () => objectTypes.createObjectTypeView('t1', 'Table', 'table', '{}'), command: 'create_object_type_view',
    payload: { objectTypeId: 't1', name: 'Table', viewKind: 'table', config: '{}' }, reply: nativeView, result: pageView
  },
  { run: () => objectTypes.renameObjectTypeView('v1', 'Table'), command: 'rename_object_type_view', payload: { id: 'v1', name: 'Table' }, reply: nativeView, result: pageView },
  { run: () => objectTypes.updateObjectTypeViewConfig('v1', '{}'), command: 'update_object_type_view_config', payload: { id: 'v1', config: '{}' } },
  { run: () => objectTypes.getObjectTypeView('v1'), command: 'get_object_type_view', payload: { id: 'v1' }, reply: null, result: null },
  { run: () => objectTypes.deleteObjectTypeView('v1'), command: 'delete_object_type_view', payload: { id: 'v1' } },
  { run: () => objectTypes.listObjectTypeViews('t1'), command: 'list_object_type_views', payload: { objectTypeId: 't1' }, reply: [nativeView], result: [pageView] },
  { run: () => objectTypes.listTemplates(), command: 'list_templates', payload: {}, reply: [nativeObject], result: [pageObject] },
  {
    run: () => objectTypes.listPropertyDefinitionsForType('t1'), command: 'list_property_definitions_for_type', payload: { objectTypeId: 't1' },
    reply: [nativeDefinition], result: [pageDefinition]
  },
  {
    run: () => objectTypes.listRelationValuesByType('t1'), command: 'list_relation_values_by_type', payload: { objectTypeId: 't1' },
    reply: [['o1', 'd1', 'o2', 0]], result: [{ objectId: 'o1', propertyDefinitionId: 'd1', targetObjectId: 'o2', position: 0 }]
  },
  // tags
  { run: () => tags.listTags(), command: 'list_tags', payload: {}, reply: [{ id: 't1', name: 'Urgent', color: null }], result: [{ id: 't1', name: 'Urgent', color: null }] },
  { run: () => tags.listTagsByObject(), command: 'list_tags_by_object', payload: {}, reply: { o1: ['t1', 7], o2: null }, result: { o1: ['t1'], o2: [] } },
  { run: () => tags.createTag('Urgent'), command: 'create_tag', payload: { name: 'Urgent', color: null }, reply: ['t1', 'Urgent', null], result: { id: 't1', name: 'Urgent', color: null } },
  { run: () => tags.setTagColor('t1', '#f00'), command: 'set_tag_color', payload: { id: 't1', color: '#f00' }, reply: { id: 't1', name: 'U', color: '#f00' }, result: { id: 't1', name: 'U', color: '#f00' } },
  { run: () => tags.attachTag('o1', 't1'), command: 'attach_tag', payload: { objectId: 'o1', tagId: 't1', changedBy: 'p-1' } },
  { run: () => tags.detachTag('o1', 't1'), command: 'detach_tag', payload: { objectId: 'o1', tagId: 't1', changedBy: 'p-1' } },
  { run: () => tags.renameTag('t1', 'U'), command: 'rename_tag', payload: { id: 't1', name: 'U' }, reply: { id: 't1', name: 'U', color: '#f00' }, result: { id: 't1', name: 'U', color: '#f00' } },
  { run: () => tags.deleteTag('t1'), command: 'delete_tag', payload: { id: 't1', changedBy: 'p-1' } },
  { run: () => tags.setObjectTags('o1', ['t1']), command: 'set_object_tags', payload: { objectId: 'o1', tagIds: ['t1'], changedBy: 'p-1' } },
  { run: () => tags.listObjectTags('o1'), command: 'list_object_tags', payload: { objectId: 'o1' }, reply: [], result: [] },
  // favorites
  { run: () => favorites.listFavorites('w1'), command: 'list_favorites', payload: { workspaceId: 'w1' }, reply: ['o2', 'o1'], result: ['o2', 'o1'] },
  { run: () => favorites.addFavorite('w1', 'o1'), command: 'add_favorite', payload: { workspaceId: 'w1', objectId: 'o1' } },
  { run: () => favorites.removeFavorite('w1', 'o1'), command: 'remove_favorite', payload: { workspaceId: 'w1', objectId: 'o1' } },
  { run: () => favorites.reorderFavorites('w1', ['o2', 'o1']), command: 'reorder_favorites', payload: { workspaceId: 'w1', objectIds: ['o2', 'o1'] } },
  { run: () => favorites.recordRecentObject('w1', 'o1'), command: 'record_recent_object', payload: { workspaceId: 'w1', objectId: 'o1' } },
  { run: () => favorites.listRecentObjects('w1'), command: 'list_recent_objects', payload: { workspaceId: 'w1' }, reply: ['o1', 3], result: ['o1'] },
  { run: () => favorites.getHomeLayout('w1'), command: 'get_home_layout', payload: { workspaceId: 'w1' }, reply: '{"a":1}', result: '{"a":1}' },
  { run: () => favorites.saveHomeLayout('w1', null), command: 'save_home_layout', payload: { workspaceId: 'w1', layout: null } },
  // members
  {
    run: () => members.getMembers('w1', 'jean', 'Jean', 'j@x'), command: 'get_members',
    payload: { workspaceId: 'w1', username: 'jean', displayName: 'Jean', email: 'j@x' }, reply: { owner: 'jean', members: [] }, result: { owner: 'jean', members: [] }
  },
  {
    run: () => members.addMember('w1', 'marie', 'Marie', ''), command: 'add_member',
    payload: { workspaceId: 'w1', username: 'marie', displayName: 'Marie', email: '' }, reply: { owner: '', members: [] }, result: { owner: '', members: [] }
  },
  { run: () => members.removeMember('w1', 'marie'), command: 'remove_member', payload: { workspaceId: 'w1', username: 'marie' } },
  { run: () => members.updateMemberRole('w1', 'marie', 'admin'), command: 'update_member_role', payload: { workspaceId: 'w1', username: 'marie', role: 'admin' } },
  // themes
  { run: () => themes.listThemes(), command: 'list_themes', payload: {}, reply: [{ name: 'default', builtin: true }], result: [{ name: 'default', builtin: true }] },
  { run: () => themes.readThemeCss('Nuit'), command: 'read_theme_css', payload: { name: 'Nuit' }, reply: ':root{}', result: ':root{}' },
  { run: () => themes.openThemesFolder(), command: 'open_themes_folder', payload: {} },
  // content
  { run: () => content.hasContent('o1'), command: 'has_content', payload: { targetId: 'o1' }, reply: true, result: true },
  { run: () => content.insertContentUpdate('o1', bytes), command: 'insert_content_update', payload: { targetId: 'o1', updateBytes: [1, 2, 3] } },
  { run: () => content.readCachedContent('w1', 'o1'), command: 'read_cached_content', payload: { workspaceId: 'w1', targetId: 'o1' }, reply: [2, 9, 8], result: { status: 'content', state: new Uint8Array([9, 8]) } },
  { run: () => content.readPreviewState('o1'), command: 'read_preview_state', payload: { targetId: 'o1' }, reply: new Uint8Array([1]), result: { status: 'empty' } },
  {
    run: () => content.readStoredBoardElements('b1', { x: 0, y: 1, width: 2, height: 3 }),
    command: 'read_stored_board_elements',
    payload: { targetId: 'b1', area: { x: 0, y: 1, width: 2, height: 3 } },
    reply: [],
    result: []
  },
  {
    run: () => content.cacheContentUpdate('w1', 'o1', bytes, true), command: 'cache_content_update', payload: bytes,
    headers: { 'x-workspace-id': 'w1', 'x-target-id': 'o1', 'x-local-unsynced': '1' }
  },
  { run: () => content.markContentSynced('w1', 'o1'), command: 'mark_content_synced', payload: { workspaceId: 'w1', targetId: 'o1' } },
  { run: () => content.listContentTargets('w1'), command: 'list_content_targets', payload: { workspaceId: 'w1' }, reply: [], result: [] },
  { run: () => content.purgeContentCache('w1', 'dirty'), command: 'purge_content_cache', payload: { workspaceId: 'w1', scope: 'dirty' }, reply: 3, result: 3 },
  { run: () => content.purgeContentCache('w1', 'all'), command: 'purge_content_cache', payload: { workspaceId: 'w1', scope: 'all' }, reply: null, result: null },
  { run: () => content.countUnsentChanges('w1'), command: 'count_unsent_changes', payload: { workspaceId: 'w1' }, reply: 2, result: 2 },
  { run: () => content.reindexCachedObjects('w1', ['o1']), command: 'reindex_cached_objects', payload: { workspaceId: 'w1', targetIds: ['o1'] } },
  { run: () => content.readContentMigrationBatch(), command: 'read_content_migration_batch', payload: {}, reply: { alreadyDone: true }, result: { alreadyDone: true } },
  { run: () => content.readWikilinkMigrationBatch(), command: 'read_wikilink_migration_batch', payload: {}, reply: { alreadyDone: true }, result: { alreadyDone: true } },
  { run: () => content.readToggleMigrationBatch(), command: 'read_toggle_migration_batch', payload: {}, reply: { alreadyDone: true }, result: { alreadyDone: true } },
  { run: () => content.applyContentMigrationBatch([], []), command: 'apply_content_migration_batch', payload: { results: [], notes: [] }, reply: { failures: 0 }, result: { failures: 0 } },
  { run: () => content.applyWikilinkMigrationBatch([], []), command: 'apply_wikilink_migration_batch', payload: { results: [], notes: [] }, reply: { failures: 0 }, result: { failures: 0 } },
  { run: () => content.applyToggleMigrationBatch([], []), command: 'apply_toggle_migration_batch', payload: { results: [], notes: [] }, reply: { failures: 1 }, result: { failures: 1 } },
  // assets
  { run: () => assets.pickAndInsertAsset('w1', 'image'), command: 'pick_and_insert_asset', payload: { workspaceId: 'w1', kind: 'image' }, reply: null, result: null },
  { run: () => assets.insertAssetFromBytes('w1', bytes, 'image/png'), command: 'insert_asset_from_bytes', payload: { workspaceId: 'w1', data: [1, 2, 3], mimeType: 'image/png' }, reply: 'a1', result: 'a1' },
  {
    run: () => assets.insertAssetRaw('w1', bytes, 'image/webp', 'Plan été.webp'), command: 'insert_asset_raw', payload: bytes,
    headers: { 'x-workspace-id': 'w1', 'x-mime-type': 'image/webp', 'x-file-name': 'Plan%20%C3%A9t%C3%A9.webp' }, reply: 'a2', result: 'a2'
  },
  {
    run: () => assets.insertAssetRaw('w1', bytes, 'image/png'), command: 'insert_asset_raw', payload: bytes,
    headers: { 'x-workspace-id': 'w1', 'x-mime-type': 'image/png', 'x-file-name': '' }, reply: 'a3', result: 'a3'
  },
  { run: () => assets.getAssetDataUrl('w1', 'a1'), command: 'get_asset_data_url', payload: { workspaceId: 'w1', assetId: 'a1' }, reply: 'data:,x', result: 'data:,x' },
  { run: () => assets.deleteAsset('w1', 'a1'), command: 'delete_asset', payload: { workspaceId: 'w1', assetId: 'a1' } },
  { run: () => assets.ensureAssetCached('w1', 'a1'), command: 'ensure_asset_cached', payload: { workspaceId: 'w1', assetId: 'a1' }, reply: 'yes', result: false },
  // object types and views
  ...typeRows(),
  // project management
  ...pmRows(),
  // workspace settings
  { run: () => settings.getWorkspaceSetting('pm.enabled'), command: 'get_workspace_setting', payload: { key: 'pm.enabled' }, reply: 'true', result: 'true' },
  { run: () => settings.getWorkspaceSetting('x'), command: 'get_workspace_setting', payload: { key: 'x' }, reply: 4, result: null },
  { run: () => settings.setWorkspaceSetting('pm.enabled', 'false'), command: 'set_workspace_setting', payload: { key: 'pm.enabled', value: 'false' } },
  // assets
  { run: () => assets.restorePointerVisibility(), command: 'restore_pointer_visibility', payload: {} }
];

let fake: ReturnType<typeof tableTransport>;
let reply: unknown;

beforeEach(() => {
  reply = null;
  const handler = () => reply;
  // The author-filling wrappers read the profile once; its reply stays the
  // fixture profile, whatever the row under test answers.
  const table: Record<string, () => unknown> = { get_profile: () => profile };
  for (const name of commandCatalogue().keys()) if (!(name in table)) table[name] = handler;
  fake = tableTransport(table);
  setTransport(fake);
});
afterEach(() => setTransport(null));

describe('command wrappers', () => {
  it.each(rows.map((row) => [row.command, row] as const))('%s: name, keys and result', async (_name, row) => {
    reply = row.reply ?? null;
    const result = await row.run();
    const sent = fake.calls.filter((call) => call.command !== 'get_profile' || row.command === 'get_profile');
    expect(sent).toHaveLength(1);
    expect(sent[0].command).toBe(row.command);
    expect(sent[0].payload).toEqual(row.payload);
    const keys = commandCatalogue().get(row.command);
    if (keys && 'raw' in keys) {
      expect(sent[0].payload).toBeInstanceOf(Uint8Array);
      expect(Object.keys(sent[0].headers ?? {}).sort()).toEqual([...keys.raw].sort());
      if (row.headers) expect(sent[0].headers).toEqual(row.headers);
    } else {
      expect(Object.keys(sent[0].payload as object).sort()).toEqual([...(keys ?? ['not in the catalogue'])].sort());
    }
    expect(result).toEqual(row.result ?? null);
  });

  it('covers every command of the catalogue', () => {
    const tested = new Set(rows.map((row) => row.command));
    expect([...commandCatalogue().keys()].filter((name) => !tested.has(name))).toEqual([]);
  });

  it('sends a null author when no profile is known', async () => {
    // A fresh client: the profile cache of this file's client already holds an id.
    vi.resetModules();
    const transport = tableTransport({ get_profile: () => null, rename_object: () => null });
    const fresh = await import('./objects');
    const bridge = await import('../bridge');
    bridge.setTransport(transport);
    await fresh.renameObject('o1', 'N');
    expect(transport.calls.at(-1)).toEqual({ command: 'rename_object', payload: { id: 'o1', name: 'N', changedBy: null } });
  });

  it('sends the empty text where the native side requires an author and none is known', async () => {
    vi.resetModules();
    const transport = tableTransport({
      get_profile: () => null,
      trash_objects_and_delete_object_type: () => null,
      move_tree_entry_to_trash: () => null,
      delete_object: () => null
    });
    const freshTypes = await import('./object_types');
    const freshTrash = await import('./trash');
    const bridge = await import('../bridge');
    bridge.setTransport(transport);
    await freshTypes.trashObjectsAndDeleteObjectType('t1');
    await freshTrash.moveTreeEntryToTrash('e1', null);
    await freshTrash.deleteObject('o1', null);
    expect(transport.calls.slice(-3)).toEqual([
      { command: 'trash_objects_and_delete_object_type', payload: { id: 't1', deletedBy: '' } },
      { command: 'move_tree_entry_to_trash', payload: { entryId: 'e1', deletedBy: '' } },
      { command: 'delete_object', payload: { id: 'o1', deletedBy: '' } }
    ]);
  });
});

describe('asset addresses', () => {
  it.each([
    ['ombrel:', 'w1', 'a1', 'ombrel-asset://localhost/w1%2Fa1'],
    ['http:', 'w1', 'a1', '/ombrel-asset/w1%2Fa1'],
    // A hostile id from a peer's document stays inside the one path segment.
    ['ombrel:', 'w1', '../x?y#"<z>', 'ombrel-asset://localhost/w1%2F..%2Fx%3Fy%23%22%3Cz%3E']
  ])('%s %s/%s', (protocol, workspaceId, assetId, expected) => {
    expect(assets.assetUrl(workspaceId, assetId, protocol)).toBe(expected);
  });
});
