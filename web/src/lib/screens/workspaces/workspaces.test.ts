import { describe, expect, it } from 'vitest';
import { historyDepthText } from './history-depth';
import { memberInitials, roleLabel, toggledRole } from './members';
import { statusTitle, workspaceInitial } from './selector';
import { MAX_DROP_BYTES, dropRefusal, nameFromFile, pickedLabel } from './workspace-file';

describe('history depth', () => {
  it.each([
    ['30', '30'],
    ['30.5', '30'],
    [' 7 ', '7'],
    ['1e3', '1000'],
    ['1', '1'],
    ['1.9', '1'],
    ['0', null],
    ['0.5', null],
    ['-3', null],
    ['', null],
    ['abc', null],
    ['Infinity', null],
    ['1234567890123456789012345', null],
    [String(Number.MAX_SAFE_INTEGER), String(Number.MAX_SAFE_INTEGER)]
  ])('"%s" is stored as %s', (typed, stored) => {
    expect(historyDepthText(typed)).toBe(stored);
  });
});

describe('dropped files', () => {
  const notADb = 'Ce fichier n’est pas un .db — déposez le fichier de votre workspace.';
  const tooBig = 'Ce fichier est trop volumineux pour être déposé. Passez par « Parcourir… ».';
  it.each([
    ['Base.DB', 10, null],
    ['base.db', MAX_DROP_BYTES, null],
    ['base.db', MAX_DROP_BYTES + 1, tooBig],
    ['base.sqlite', 10, notADb],
    ['base.db.bak', 10, notADb],
    ['db', 10, notADb]
  ])('%s of %d bytes: %s', (name, size, refusal) => {
    expect(dropRefusal({ name, size })).toBe(refusal);
  });

  it('the limit is 256 MiB', () => expect(MAX_DROP_BYTES).toBe(268_435_456));

  it.each([
    ['', 'Base.DB', 'Base'],
    ['   ', 'notes.db', 'notes'],
    ['Mon nom', 'Base.db', 'Mon nom'],
    ['', 'archive.db.db', 'archive.db']
  ])('name "%s" with file %s gives "%s"', (current, file, name) => {
    expect(nameFromFile(current, file)).toBe(name);
  });

  it.each([
    [{ path: '/home/a/Base.db', file_name: 'Base.db' }, 'Base.db'],
    [{ path: 'C:\\Users\\a\\Equipe.db', file_name: '' }, 'Equipe.db'],
    [{ path: '/tmp/x/old.db', file_name: '' }, 'old.db']
  ])('the label of %j is %s', (picked, label) => {
    expect(pickedLabel(picked)).toBe(label);
  });
});

describe('selector', () => {
  it.each([
    ['connected', 'Connecté'],
    ['syncing', 'Synchronisation…'],
    ['unauthorized', 'Token invalide ou révoqué'],
    ['revoked', 'Accès révoqué — copie locale en lecture seule'],
    ['outdated_client', 'Version de Ombrel en retard sur le serveur'],
    ['outdated_server', 'Serveur en retard sur cette version de Ombrel'],
    [
      'unknown_workspace',
      "Ce serveur ne connaît pas ce workspace pour l'instant : il est peut-être en cours de déplacement ou momentanément absent. Les modifications restent sur cette copie."
    ],
    ['offline', 'Serveur injoignable'],
    [undefined, 'Serveur injoignable']
  ] as const)('status %s reads "%s"', (status, title) => {
    expect(statusTitle(status)).toBe(title);
  });

  it.each([
    ['offline', null, 'Fichier déplacé.'],
    ['pending', { count: 2, reason: 'server', unreached: true }, "2 modifications en attente d'envoi — Fichier déplacé."],
    ['connected', null, 'Connecté']
  ] as const)('a round the copy refused in its sentence, %s, names it in place of a server out of reach', (status, unsent, title) => {
    expect(statusTitle(status, unsent, 'Fichier déplacé.')).toBe(title);
  });

  it.each([
    ['  équipe', 'É'],
    ['', '?'],
    ['   ', '?'],
    ['<b>x</b>', '<']
  ])('the initial of "%s" is %s', (name, initial) => {
    expect(workspaceInitial(name)).toBe(initial);
  });
});

describe('members', () => {
  it.each([
    ['Ana Bell', 'AB'],
    ['ana bell cruz', 'AB'],
    ['  élodie ', 'É'],
    ['', '?']
  ])('"%s" shows %s', (name, initials) => {
    expect(memberInitials(name)).toBe(initials);
  });

  it.each([
    ['owner', 'Propriétaire', 'member'],
    ['member', 'Membre', 'owner'],
    ['editor', 'Membre', 'owner']
  ])('role %s reads %s and toggles to %s', (role, label, next) => {
    expect([roleLabel(role), toggledRole(role)]).toEqual([label, next]);
  });
});
