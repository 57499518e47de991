import { afterEach, describe, expect, it } from 'vitest';
import { holdFocus } from './focus-return';

function field(id: string): HTMLInputElement {
  const input = document.createElement('input');
  input.id = id;
  document.body.append(input);
  return input;
}

afterEach(() => document.body.replaceChildren());

describe('holdFocus', () => {
  it('takes the focus off the field at once and gives it back', () => {
    const composer = field('composer');
    composer.focus();
    const back = holdFocus(document);
    expect(document.activeElement).toBe(document.body);
    back();
    expect(document.activeElement).toBe(composer);
  });

  it.each([
    ['removed meanwhile', (el: HTMLElement) => el.remove()],
    ['still inert', (el: HTMLElement) => el.parentElement!.setAttribute('inert', '')],
  ])('gives nothing back to a field %s', (_, change) => {
    const wrap = document.createElement('div');
    document.body.append(wrap);
    const composer = document.createElement('input');
    wrap.append(composer);
    composer.focus();
    const back = holdFocus(document);
    change(composer);
    back();
    expect(document.activeElement).toBe(document.body);
  });

  it('leaves the focus where something else took it meanwhile', () => {
    const composer = field('composer');
    const other = field('other');
    composer.focus();
    const back = holdFocus(document);
    other.focus();
    back();
    expect(document.activeElement).toBe(other);
  });
});
