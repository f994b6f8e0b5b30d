import { describe, expect, it } from 'vitest';
import { render } from 'svelte/server';
import OnboardingScreen from './OnboardingScreen.svelte';
import ReleaseNoteModal from './ReleaseNoteModal.svelte';

describe('release note modal', () => {
  it('frames the note in a sandboxed dialog with its close button', () => {
    const { body } = render(ReleaseNoteModal, { props: { html: '<p>Nouveau</p>', onClose: () => {} } });
    expect(body).toContain('role="dialog"');
    expect(body).toContain('aria-modal="true"');
    expect(body).toContain('aria-label="Nouveautés de cette version"');
    expect(body).toContain('class="note-frame');
    expect(body).toContain('title="Nouveautés de cette version"');
    expect(body).toContain('sandbox="allow-scripts allow-popups"');
    expect(body).toContain('allow="autoplay; fullscreen; encrypted-media; picture-in-picture"');
    expect(body).toContain('srcdoc="&lt;p>Nouveau&lt;/p>"');
    expect(body).toContain('title="Fermer (Échap)"');
    expect(body).toContain('aria-label="Fermer"');
    expect(body).not.toContain('fullscreen"');
  });

  it('goes full-screen for a note that asks for it', () => {
    const html = '<meta content="fullscreen" name="ombrel-note-layout"><p>x</p>';
    const { body } = render(ReleaseNoteModal, { props: { html, onClose: () => {} } });
    expect(body.match(/class="[^"]*fullscreen/g)).toHaveLength(2);
  });
});

describe('onboarding screen', () => {
  it('shows the busy label, the back button and the error alert', () => {
    const { body } = render(OnboardingScreen, {
      props: { title: 'T', subtitle: 'S', primary: { label: 'Continuer', onclick: () => {} }, onBack: () => {}, busy: true, error: 'Oups' }
    });
    expect(body).toContain('aria-busy="true"');
    expect(body).toContain('Un instant…');
    expect(body).not.toContain('Continuer');
    expect(body).toContain('Retour');
    expect(body).toContain('role="alert"');
    expect(body).toContain('Oups');
  });

  it('has no back button or alert when not given', () => {
    const { body } = render(OnboardingScreen, {
      props: { title: 'T', subtitle: 'S', primary: { label: 'Commencer', onclick: () => {} } }
    });
    expect(body).toContain('Commencer');
    expect(body).not.toContain('Retour');
    expect(body).not.toContain('role="alert"');
    expect(body).toContain('aria-busy="false"');
  });

  it('widens and lays out cards only when asked, and has no actions row without actions', () => {
    const { body } = render(OnboardingScreen, { props: { title: 'T', subtitle: 'S', wide: true, cards: true } });
    expect(body).toMatch(/class="step[^"]*wide/);
    expect(body).not.toContain('class="actions');
    expect(render(OnboardingScreen, { props: { title: 'T', subtitle: 'S' } }).body).not.toMatch(/class="step[^"]*wide/);
  });
});
