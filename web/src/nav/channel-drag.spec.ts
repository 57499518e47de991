import { describe, expect, it } from 'vitest';
import { ChannelDrag, type DragItem } from './channel-drag.svelte';

const text: DragItem = { id: '11', category: false };
const other: DragItem = { id: '12', category: false };
const cat: DragItem = { id: '10', category: true };
const otherCat: DragItem = { id: '20', category: true };

describe('channel drag and drop', () => {
  it.each([
    ['a channel over the upper half of a channel', text, other, true, 'before', { id: '11', before: '12', after: false }],
    ['a channel over the lower half of a channel', text, other, false, 'after', { id: '11', before: '12', after: true }],
    ['a channel over a category header', text, cat, false, 'into', { id: '11', into: '10' }],
    ['a category over the upper half of a category', cat, otherCat, true, 'before', { id: '10', category: '20', after: false }],
    ['a category over the lower half of a category', cat, otherCat, false, 'after', { id: '10', category: '20', after: true }],
    ['a category over a channel', cat, text, true, null, null],
    ['a channel over itself', text, text, true, null, null],
    ['a category over itself', cat, cat, false, null, null],
  ])('%s', (_, dragged, target, upper, spot, move) => {
    const drag = new ChannelDrag();
    drag.start(dragged);
    expect(drag.over(target, upper)).toBe(spot !== null);
    expect(drag.spotOf(target.id)).toBe(spot);
    expect(drag.drop(target, upper)).toEqual(move);
    expect(drag.item).toBeNull();
    expect(drag.mark).toBeNull();
  });

  it('marks nothing without a drag and clears the mark on leaving or ending', () => {
    const drag = new ChannelDrag();
    expect(drag.over(other, true)).toBe(false);
    expect(drag.drop(other, true)).toBeNull();
    drag.start(text);
    drag.over(other, true);
    drag.leave(cat);
    expect(drag.spotOf('12')).toBe('before');
    drag.leave(other);
    expect(drag.spotOf('12')).toBeNull();
    drag.over(other, false);
    drag.end();
    expect(drag.spotOf('12')).toBeNull();
  });
});
