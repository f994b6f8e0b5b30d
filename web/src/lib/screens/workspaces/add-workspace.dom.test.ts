import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { setTransport, tableTransport, type CommandHandler } from '$lib/api/bridge';
import { CommandError } from '$lib/api/command';
import { buttonByText, cleanup, click, press, query, render, settle, type } from '$lib/ui/testing/dom';
import type { AddWorkspaceDeps } from './add-workspace';
import AddWorkspaceFlow from './AddWorkspaceFlow.svelte';
import { MAX_DROP_BYTES } from './workspace-file';

afterEach(() => {
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
});

function fakeDeps(overrides: Partial<AddWorkspaceDeps> = {}): AddWorkspaceDeps {
  return {
    createWorkspace: vi.fn(async () => ({ id: 'new-1' })),
    createRemoteWorkspace: vi.fn(async () => ({ id: 'remote-1' })),
    importWorkspaceDb: vi.fn(async () => ({ id: 'imported-1' })),
    loadWorkspaces: vi.fn(async () => {}),
    profile: () => ({ name: 'Ana', username: 'ana', email: 'ana@x.fr' }),
    openWorkspace: vi.fn(async () => {}),
    applyOnboardingChoice: vi.fn(async () => {}),
    joinWithInviteLink: vi.fn(async () => ({ ok: true as const, name: 'Équipe' })),
    toast: () => {},
    ...overrides
  };
}

function mountFlow(deps = fakeDeps(), table: Record<string, CommandHandler> = {}) {
  const fake = tableTransport({ restore_pointer_visibility: () => null, ...table });
  setTransport(fake);
  const onclose = vi.fn();
  render(AddWorkspaceFlow, { onclose, deps });
  return { onclose, deps, fake };
}

const heading = () => query('.add-workspace h1').textContent;
const card = (title: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('button.card')].find((button) => button.querySelector('.title')?.textContent === title)!;
const dots = () =>
  [...document.querySelectorAll('.dots .dot')].map((dot) => (dot.getAttribute('aria-current') === 'step' ? 'current' : 'dot'));
const escape = () => press(window as unknown as Element, 'Escape');
const alertText = () => document.querySelector('[role="alert"]')?.textContent ?? '';
const field = (label: string) => query<HTMLInputElement>(`input[aria-label="${label}"]`);

describe('the add-workspace flow', () => {
  it('offers four roads in order; "Annuler" and Escape on the first step close it', async () => {
    const { onclose } = mountFlow();
    expect([...document.querySelectorAll('button.card .title')].map((title) => title.textContent)).toEqual([
      'Créer un workspace',
      'Créer sur un serveur',
      'Importer un workspace',
      'Rejoindre un workspace'
    ]);
    expect(document.querySelector('.dots')).toBeNull();
    await click(buttonByText('Annuler'));
    await escape();
    expect(onclose).toHaveBeenCalledTimes(2);
  });

  it('the server road: a blank name keeps Continue disabled; three dots, then four on the preset step', async () => {
    const { deps } = mountFlow();
    await click(card('Créer sur un serveur'));
    expect(heading()).toBe('Comment s’appelle ce workspace ?');
    await type(field('Nom du workspace'), '   ');
    expect(buttonByText('Continuer').disabled).toBe(true);
    await type(field('Nom du workspace'), ' Équipe ');
    expect(dots()).toEqual(['current', 'dot', 'dot']);
    await click(buttonByText('Continuer'));
    expect(heading()).toBe('Sur quel serveur ?');
    expect(buttonByText('Continuer').disabled).toBe(true);
    expect(field('Secret du serveur').type).toBe('password');
    await type(field('URL ou IP du serveur'), ' ws://10.0.0.2:3001 ');
    await type(field('Secret du serveur'), 'abc');
    await click(buttonByText('Continuer'));
    expect(heading()).toBe('Pour quoi allez-vous utiliser ce workspace ?');
    expect(dots()).toEqual(['dot', 'dot', 'current']);
    await click(card("Projet d'équipe"));
    expect(dots()).toEqual(['dot', 'dot', 'dot', 'current']);
    await click(card('Développement'));
    expect(deps.createRemoteWorkspace).toHaveBeenCalledWith(
      expect.objectContaining({ name: 'Équipe', serverUrl: 'ws://10.0.0.2:3001', secret: 'abc' })
    );
  });

  it('a usage other than team submits at once; the flow closes on success', async () => {
    const { deps, onclose } = mountFlow();
    await click(card('Créer un workspace'));
    await type(field('Nom du workspace'), 'Projet A');
    await press(field('Nom du workspace'), 'Enter');
    expect(dots()).toEqual(['dot', 'current']);
    await click(card('Notes et documentation'));
    await settle();
    expect(deps.createWorkspace).toHaveBeenCalledWith('Projet A');
    expect(deps.applyOnboardingChoice).toHaveBeenCalledWith('new-1', 'notes', null);
    expect(onclose).toHaveBeenCalledTimes(1);
  });

  it('a refused server creation stays on the submitting step; Back from usage clears it', async () => {
    // The server's refusal as the command client gives it: its own sentence is shown, not the command's name.
    const refusal = 'Secret de création invalide';
    mountFlow(fakeDeps({ createRemoteWorkspace: async () => Promise.reject(new CommandError('create_remote_workspace', { name: 'Équipe' }, refusal)) }));
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await click(card('Créer sur un serveur'));
    await type(field('Nom du workspace'), 'Équipe');
    await click(buttonByText('Continuer'));
    await type(field('URL ou IP du serveur'), 'h:3001');
    await click(buttonByText('Continuer'));
    await click(card('Explorer à vide'));
    await settle();
    expect(heading()).toBe('Pour quoi allez-vous utiliser ce workspace ?');
    expect(alertText()).toBe(refusal);
    await click(buttonByText('Retour'));
    expect(heading()).toBe('Sur quel serveur ?');
    expect(alertText()).toBe('');
    expect(field('URL ou IP du serveur').value).toBe('h:3001');
  });

  it('Escape while a request runs does nothing; import and join show no dots', async () => {
    let release!: (value: { id: string }) => void;
    const { onclose } = mountFlow(fakeDeps({ createWorkspace: () => new Promise((resolve) => (release = resolve)) }));
    await click(card('Créer un workspace'));
    await type(field('Nom du workspace'), 'A');
    await click(buttonByText('Continuer'));
    await click(card('Explorer à vide'));
    await escape();
    expect(heading()).toBe('Pour quoi allez-vous utiliser ce workspace ?');
    release({ id: 'new-1' });
    await settle();
    expect(onclose).toHaveBeenCalledTimes(1);
    cleanup();
    mountFlow();
    await click(card('Importer un workspace'));
    expect(document.querySelector('.dots')).toBeNull();
    await escape();
    await click(card('Rejoindre un workspace'));
    expect(heading()).toBe('Rejoindre un espace');
    expect(document.querySelector('.dots')).toBeNull();
  });

  it('the join step passes the refusal on and keeps the link', async () => {
    const join = vi.fn(async () => ({ ok: false as const, error: 'Lien invalide — il doit commencer par ombrel:// ou ombrels://' }));
    mountFlow(fakeDeps({ joinWithInviteLink: join }));
    await click(card('Rejoindre un workspace'));
    await type(field("Lien d'invitation"), ' http://x ');
    await click(buttonByText('Rejoindre'));
    expect(join).toHaveBeenCalledWith('http://x');
    expect(alertText()).toBe('Lien invalide — il doit commencer par ombrel:// ou ombrels://');
  });
});

type FakeFile = { name: string; size: number; arrayBuffer(): Promise<ArrayBuffer> };
const fakeFile = (name: string, size = 4, read: () => Promise<ArrayBuffer> = async () => new Uint8Array([1, 2, 3, 4]).buffer): FakeFile => ({
  name,
  size,
  arrayBuffer: read
});

function drop(files: FakeFile[]) {
  const event = new Event('drop', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'dataTransfer', { value: { files } });
  query('.dropzone').dispatchEvent(event);
  flushSync();
}

function dragOver() {
  query('.dropzone').dispatchEvent(new Event('dragover', { bubbles: true, cancelable: true }));
  flushSync();
}

async function toFileStep(table: Record<string, CommandHandler> = {}, deps = fakeDeps()) {
  const mounted = mountFlow(deps, table);
  await click(card('Importer un workspace'));
  return mounted;
}

const zone = () => query('.dropzone');
const submitButton = () => buttonByText('Importer');

describe('the file step', () => {
  it('is a group named "Fichier du workspace", lit under a drag; Base.DB is staged, fills a blank name with Base and imports', async () => {
    const { fake, deps } = await toFileStep({ stage_import_file: () => '/staging/import-1.db' });
    expect([zone().getAttribute('role'), zone().getAttribute('aria-label')]).toEqual(['group', 'Fichier du workspace']);
    expect(submitButton().disabled).toBe(true);
    dragOver();
    expect(zone().classList.contains('dragging')).toBe(true);
    drop([fakeFile('Base.DB')]);
    await settle();
    const staged = fake.calls.find((call) => call.command === 'stage_import_file')!;
    expect([...(staged.payload as Uint8Array)]).toEqual([1, 2, 3, 4]);
    expect(zone().classList.contains('filled')).toBe(true);
    expect(query('.zone-file').textContent).toBe('Base.DB');
    expect(field('Nom du workspace').value).toBe('Base');
    await click(submitButton());
    await settle();
    expect(deps.importWorkspaceDb).toHaveBeenCalledWith('Base', '/staging/import-1.db');
  });

  it('a typed name stays; "Choisir un autre fichier" empties the zone but keeps the name', async () => {
    await toFileStep({ stage_import_file: () => '/staging/b.db' });
    await type(field('Nom du workspace'), 'Mon nom');
    drop([fakeFile('Base.db')]);
    await settle();
    expect(field('Nom du workspace').value).toBe('Mon nom');
    await click(buttonByText('Choisir un autre fichier'));
    expect(zone().classList.contains('filled')).toBe(false);
    expect(field('Nom du workspace').value).toBe('Mon nom');
  });

  it('a name without a file keeps the import disabled, and its Enter imports nothing', async () => {
    const { deps } = await toFileStep({ stage_import_file: () => '/staging/b.db' });
    await type(field('Nom du workspace'), 'Mon nom');
    expect(submitButton().disabled).toBe(true);
    await press(field('Nom du workspace'), 'Enter');
    await settle();
    expect(deps.importWorkspaceDb).not.toHaveBeenCalled();
  });

  it.each([
    ['exactly 256 MiB is accepted', fakeFile('big.db', MAX_DROP_BYTES), ''],
    ['one byte more is refused', fakeFile('big.db', MAX_DROP_BYTES + 1), 'Ce fichier est trop volumineux pour être déposé. Passez par « Parcourir… ».'],
    ['a file that is no .db is refused', fakeFile('notes.txt'), 'Ce fichier n’est pas un .db — déposez le fichier de votre workspace.']
  ])('%s', async (_case, file, shown) => {
    const { fake } = await toFileStep({ stage_import_file: () => '/staging/big.db' });
    drop([file]);
    await settle();
    expect(alertText()).toBe(shown);
    expect(fake.calls.filter((call) => call.command === 'stage_import_file')).toHaveLength(shown === '' ? 1 : 0);
  });

  it('a second drop while the first file is staged is ignored, the zone not lit under its drag', async () => {
    let finish!: (path: string) => void;
    const { fake } = await toFileStep({ stage_import_file: () => new Promise<string>((resolve) => (finish = resolve)) });
    drop([fakeFile('first.db')]);
    await settle();
    expect(query('.zone-text').textContent).toBe('Lecture du fichier…');
    dragOver();
    expect(zone().classList.contains('dragging')).toBe(false);
    drop([fakeFile('second.db')]);
    await settle();
    finish('/staging/first.db');
    await settle();
    expect(fake.calls.filter((call) => call.command === 'stage_import_file')).toHaveLength(1);
    expect(query('.zone-file').textContent).toBe('first.db');
    expect(field('Nom du workspace').value).toBe('first');
  });

  const stillOpen =
    "Ce fichier a été copié pendant qu'Ombrel l'avait ouvert, ou après un arrêt brutal : ses dernières " +
    "modifications sont restées à côté de lui, dans un autre fichier, et l'importer donnerait un workspace " +
    "incomplet. Fermez Ombrel sur l'ordinateur qui a ce workspace (après un arrêt brutal, rouvrez-le puis " +
    'fermez-le) et copiez à nouveau le fichier, ou importez-le avec « Parcourir… » sur cet ordinateur-là.';

  it.each<[string, (() => Promise<ArrayBuffer>) | undefined, CommandHandler, string]>([
    ['a read failure', () => Promise.reject(new Error('EIO')), () => '/x', 'Impossible de lire ce fichier.'],
    ['a file copied from a running program', undefined, () => Promise.reject(stillOpen), stillOpen],
    ['a staging refusal', undefined, () => Promise.reject('Valeur trop volumineuse pour le serveur : 300 Mo.'), 'Valeur trop volumineuse pour le serveur : 300 Mo.'],
    ['a staging call with no answer', undefined, () => Promise.reject(new TypeError('Failed to fetch')), 'Impossible de récupérer le fichier déposé.']
  ])('%s shows its text', async (_case, read, stage, shown) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await toFileStep({ stage_import_file: stage });
    drop([fakeFile('a.db', 4, read)]);
    await settle();
    expect(alertText()).toBe(shown);
    expect(zone().classList.contains('filled')).toBe(false);
  });

  it('the dialog: a picked file fills the step; a cancelled one leaves the step as it was, error included', async () => {
    let answer: unknown = { path: '/home/a/Equipe.db', file_name: '' };
    await toFileStep({ pick_workspace_file: () => answer });
    drop([fakeFile('notes.txt')]);
    await settle();
    await click(buttonByText('Parcourir…'));
    await settle();
    expect(query('.zone-file').textContent).toBe('Equipe.db');
    expect(field('Nom du workspace').value).toBe('Equipe');
    expect(alertText()).toBe('');
    await click(buttonByText('Choisir un autre fichier'));
    drop([fakeFile('notes.txt')]);
    await settle();
    answer = null;
    await click(buttonByText('Parcourir…'));
    await settle();
    expect(alertText()).toBe('Ce fichier n’est pas un .db — déposez le fichier de votre workspace.');
    expect(zone().classList.contains('filled')).toBe(false);
  });

  it('a dialog that cannot open says so, and logs why', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await toFileStep({ pick_workspace_file: () => Promise.reject('no portal') });
    await click(buttonByText('Parcourir…'));
    await settle();
    expect(alertText()).toBe('Impossible d’ouvrir le sélecteur de fichier.');
    expect(warn).toHaveBeenCalledWith('[addWorkspace] sélecteur de fichier :', expect.objectContaining({ cause: 'no portal' }));
  });

  it('an import refusal shows the native text on the step', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const deps = fakeDeps({
      importWorkspaceDb: async () => Promise.reject(new CommandError('import_workspace_db', {}, 'Ce fichier n’est pas une base Ombrel.'))
    });
    await toFileStep({ stage_import_file: () => '/staging/a.db' }, deps);
    drop([fakeFile('a.db')]);
    await settle();
    await click(submitButton());
    await settle();
    expect(heading()).toBe('Importer un workspace');
    expect(alertText()).toBe('Ce fichier n’est pas une base Ombrel.');
    expect(query('.zone-file').textContent).toBe('a.db');
  });
});
