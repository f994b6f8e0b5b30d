import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '$lib/api/bridge';
import { commandTableFixture } from '$lib/api/transport-fixtures';
import { buttonByText, cleanup, click, press, query, render, settle, type } from '$lib/ui/testing/dom';
import OnboardingChoiceCard from './OnboardingChoiceCard.svelte';
import OnboardingFlow from './OnboardingFlow.svelte';
import OnboardingJoinStep from './OnboardingJoinStep.svelte';
import OnboardingTextField from './OnboardingTextField.svelte';
import OnboardingUsageStep from './OnboardingUsageStep.svelte';
import { startServices } from './services';

const fixture = commandTableFixture();

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
});

const dots = () => document.querySelectorAll('ol[aria-label="Progression"] li').length;
const heading = () => query('h1').textContent;

async function flow() {
  fixture.transport({
    get_profile: () => ({ id: 'p1', name: 'Ana' }),
    create_local_workspace: () => {
      throw 'disque plein';
    }
  });
  const onDone = vi.fn();
  render(OnboardingFlow, { onDone });
  // The flow fetches the first workspace's setup as it opens: its steps act once it is there.
  await startServices.prepareFirstWorkspace();
  await settle();
  return onDone;
}

describe('onboarding flow', () => {
  it('draws the window buttons and a drag area: the frameless window is moved, minimised, maximised and closed there', async () => {
    fixture.transport({
      get_profile: () => ({ id: 'p1', name: 'Ana' }),
      'plugin:window|is_maximized': () => false,
      'plugin:window|minimize': () => null,
      'plugin:window|toggle_maximize': () => null,
      'plugin:window|close': () => null,
      'plugin:window|start_dragging': () => null
    });
    render(OnboardingFlow, { onDone: vi.fn() });
    await settle();
    const bar = query<HTMLElement>('.onboarding-bar');
    expect(bar.hasAttribute('data-window-drag')).toBe(true);
    for (const name of ['Réduire', 'Agrandir', 'Fermer']) await click(query(`.onboarding-bar button[aria-label="${name}"]`));
    bar.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 1 }));
    // The second press of a double click maximises instead of dragging.
    bar.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 2 }));
    await settle();
    expect(['minimize', 'toggle_maximize', 'close', 'start_dragging'].map((c) => fixture.calls(`plugin:window|${c}`).length)).toEqual([1, 2, 1, 1]);
    // A press on a button never drags.
    query('.onboarding-bar button[aria-label="Fermer"]').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 1 }));
    await settle();
    expect(fixture.calls('plugin:window|start_dragging')).toHaveLength(1);
  });

  it('walks to the preset step for a team project, three dots there, creating nothing yet', async () => {
    await flow();
    expect(heading()).toBe('Bienvenue dans Ombrel');
    expect(dots()).toBe(0);
    await click(buttonByText('Commencer'));
    expect(query<HTMLInputElement>('input[aria-label="Votre nom"]').value).toBe('Ana');
    expect(dots()).toBe(2);
    await click(buttonByText('Continuer'));
    const cards = [...document.querySelectorAll('.card strong')].map((title) => title.textContent);
    expect(cards).toEqual(['Notes et documentation', "Projet d'équipe", 'Explorer à vide']);
    await click(query('.card:nth-child(2)'));
    expect(heading()).toBe('Quel niveau de suivi ?');
    expect(dots()).toBe(3);
    expect([...document.querySelectorAll('.card strong')].map((title) => title.textContent)).toEqual(['Développement', 'Simple']);
    expect(document.querySelectorAll('.card svg')).toHaveLength(0);
    expect(fixture.calls('create_local_workspace')).toHaveLength(0);
    await click(buttonByText('Retour'));
    expect(heading()).toBe('Pour quoi allez-vous utiliser Ombrel ?');
    await press(document.body, 'Escape');
    expect(heading()).toBe('Comment doit-on vous appeler ?');
  });

  it.each(['Notes et documentation', 'Explorer à vide'])('finishes at once for « %s »', async (usage) => {
    const onDone = await flow();
    await click(buttonByText('Commencer'));
    await click(buttonByText('Continuer'));
    const card = [...document.querySelectorAll<HTMLButtonElement>('.card')].find((c) => c.textContent?.includes(usage))!;
    await click(card);
    await settle();
    expect(fixture.calls('create_local_workspace').map((c) => c.payload)).toEqual([{ name: 'Mon espace' }]);
    expect(query('[role="alert"]').textContent).toBe('Impossible de créer votre espace de travail. Réessayez.');
    expect(heading()).toBe('Pour quoi allez-vous utiliser Ombrel ?');
    expect(onDone).not.toHaveBeenCalled();
  });

  it('hands the name step focused with the system name selected: the first key typed replaces it', async () => {
    await flow();
    await click(buttonByText('Commencer'));
    await settle();
    const field = query<HTMLInputElement>('input[aria-label="Votre nom"]');
    expect([document.activeElement === field, field.selectionStart, field.selectionEnd]).toEqual([true, 0, 'Ana'.length]);
  });

  it('tells the step under way once the last choice has run 300 ms, nothing before, and clears it at the end', async () => {
    let refuse: (error: unknown) => void = () => {};
    fixture.transport({
      get_profile: () => ({ id: 'p1', name: 'Ana' }),
      save_profile: () => null,
      // The creation's answer is held back, as on a loaded machine.
      create_local_workspace: () => new Promise((_, reject) => (refuse = reject))
    });
    render(OnboardingFlow, { onDone: vi.fn() });
    await startServices.prepareFirstWorkspace();
    await settle();
    await click(buttonByText('Commencer'));
    await click(buttonByText('Continuer'));
    vi.useFakeTimers();
    const line = () => {
      flushSync();
      return query('[role="status"]').textContent;
    };
    expect(line()).toBe('');
    query('.card').dispatchEvent(new MouseEvent('click', { bubbles: true }));
    await vi.advanceTimersByTimeAsync(299);
    expect(fixture.calls('create_local_workspace')).toHaveLength(1);
    expect([...document.querySelectorAll<HTMLButtonElement>('.card')].every((card) => card.disabled)).toBe(true);
    expect(line()).toBe('');
    await vi.advanceTimersByTimeAsync(1);
    expect(line()).toBe('Création de « Mon espace »…');
    refuse('disque plein');
    await vi.advanceTimersByTimeAsync(0);
    expect(line()).toBe('');
    expect(query('[role="alert"]').textContent).toBe('Impossible de créer votre espace de travail. Réessayez.');
  });

  it('shows two dots in the join flow and keeps the join button off for spaces', async () => {
    await flow();
    await click(buttonByText("Rejoindre l'espace d'une équipe"));
    expect(dots()).toBe(2);
    await click(buttonByText('Continuer'));
    expect(heading()).toBe('Rejoindre un espace');
    expect(dots()).toBe(2);
    const field = query<HTMLInputElement>('input[aria-label="Lien d\'invitation"]');
    expect(field.placeholder).toBe('ombrel://…');
    await type(field, '   ');
    expect(buttonByText('Rejoindre').disabled).toBe(true);
    await type(field, 'ombrel://x');
    expect(buttonByText('Rejoindre').disabled).toBe(false);
  });
});

describe('onboarding steps', () => {
  it.each([
    ['   ', false, 0],
    ['ombrel://hote/ws', false, 1],
    ['ombrel://hote/ws', true, 0]
  ])('join step with %j, busy %s: Enter and the button call onJoin %i time(s) each', async (link, busy, calls) => {
    const onJoin = vi.fn();
    render(OnboardingJoinStep, { inviteLink: link, busy, onJoin });
    await press(query('input'), 'Enter');
    expect(onJoin).toHaveBeenCalledTimes(calls);
    const button = query<HTMLButtonElement>('.primary');
    expect(button.disabled).toBe(busy || link.trim() === '');
    button.click();
    expect(onJoin).toHaveBeenCalledTimes(calls * 2);
  });

  it('marks the join field invalid while an error shows, and shows the error', () => {
    render(OnboardingJoinStep, { inviteLink: 'x', error: 'Lien invalide', onJoin: () => {} });
    expect(query('input').getAttribute('aria-invalid')).toBe('true');
    expect(query('[role="alert"]').textContent).toBe('Lien invalide');
  });

  it('text field: Enter submits with its default prevented, never while composing', async () => {
    const onsubmit = vi.fn();
    render(OnboardingTextField, { label: 'Votre nom', onsubmit });
    const input = query<HTMLInputElement>('input');
    expect(document.activeElement).toBe(input);
    expect([input.getAttribute('autocomplete'), input.getAttribute('spellcheck')]).toEqual(['off', 'false']);
    const composing = new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true, cancelable: true });
    input.dispatchEvent(composing);
    expect(onsubmit).not.toHaveBeenCalled();
    const enter = await press(input, 'Enter');
    expect(onsubmit).toHaveBeenCalledOnce();
    expect(enter.defaultPrevented).toBe(true);
  });

  it('password field: no spelling attribute, no focus when asked not to', () => {
    render(OnboardingTextField, { label: 'Secret', type: 'password', autofocus: false });
    const input = query<HTMLInputElement>('input');
    expect([input.type, input.hasAttribute('spellcheck'), document.activeElement === input]).toEqual(['password', false, false]);
  });

  it('draws the usage icons as SVG and disables the cards while busy', async () => {
    const onChoose = vi.fn();
    render(OnboardingUsageStep, { busy: true, onChoose });
    const icons = [...document.querySelectorAll('.card svg')];
    expect(icons).toHaveLength(3);
    expect(icons.every((svg) => svg.firstElementChild?.namespaceURI === 'http://www.w3.org/2000/svg')).toBe(true);
    expect([...document.querySelectorAll<HTMLButtonElement>('.card')].every((card) => card.disabled)).toBe(true);
  });

  it('choice card calls back once per click', async () => {
    const onclick = vi.fn();
    render(OnboardingChoiceCard, { title: 'Simple', description: 'Board, chantiers et tâches.', onclick });
    await click(query('button'));
    expect(onclick).toHaveBeenCalledOnce();
    expect(query('button').textContent).toContain('Board, chantiers et tâches.');
  });
});
