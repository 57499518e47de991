import { render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import TextField from './TextField.svelte';

afterEach(() => {
  document.body.innerHTML = '';
});

describe('TextField', () => {
  it('gives each field without an id a page-unique one', () => {
    render(TextField, { props: { label: 'A' } });
    render(TextField, { props: { label: 'B' } });
    const [a, b] = screen.getAllByRole('textbox');
    expect(a.id).toMatch(/^tf-\d+$/);
    expect(b.id).toMatch(/^tf-\d+$/);
    expect(a.id).not.toBe(b.id);
  });

  it.each([
    ['neither hint nor error', {}, null, null, false],
    ['a hint', { hint: 'At most 64' }, 'At most 64', null, false],
    ['an error, which wins over the hint', { hint: 'At most 64', error: 'Taken' }, 'Taken', 'Taken', true],
  ])('with %s', (_, extra, description, alert, invalid) => {
    render(TextField, { props: { id: 'name', label: 'Name', maxlength: 64, ...extra } });
    const input = screen.getByRole('textbox');
    expect(input.getAttribute('maxlength')).toBe('64');
    expect(input.getAttribute('aria-invalid')).toBe(invalid ? 'true' : null);
    const describedBy = input.getAttribute('aria-describedby');
    expect(describedBy).toBe(description === null ? null : 'name-d');
    expect(describedBy ? document.getElementById(describedBy)?.textContent : null).toBe(description);
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(alert);
  });
});
