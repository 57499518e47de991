import { describe, expect, it } from 'vitest';
import { formatQuietTime, parseQuietTime } from './quiet-time';

describe('quiet-hours times', () => {
  it.each([
    ['07:30', 450],
    ['00:00', 0],
    ['23:59', 1439],
    ['22:00', 1320],
    ['7:30', null],
    ['24:00', null],
    ['12:75', null],
    ['12:60', null],
    ['07:30 ', null],
    [' 07:30', null],
    ['0730', null],
    ['07.30', null],
    ['07:3', null],
    ['007:30', null],
    ['', null],
    ['٠٧:٣٠', null],
  ])('"%s" reads as %s', (typed, minutes) => {
    expect(parseQuietTime(typed)).toBe(minutes);
  });

  it.each([
    [0, '00:00'],
    [450, '07:30'],
    [480, '08:00'],
    [1439, '23:59'],
  ])('%i minutes show as %s and read back the same', (minutes, shown) => {
    expect(formatQuietTime(minutes)).toBe(shown);
    expect(parseQuietTime(shown)).toBe(minutes);
  });
});
