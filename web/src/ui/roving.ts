/** The option index an arrow key moves to in a wrapping radio group, or null for other keys. */
export function stepIndex(key: string, index: number, count: number): number | null {
  if (count === 0) return null;
  const step = key === 'ArrowRight' || key === 'ArrowDown' ? 1 : key === 'ArrowLeft' || key === 'ArrowUp' ? -1 : 0;
  if (step === 0) return null;
  return (((index < 0 ? 0 : index) + step) % count + count) % count;
}
