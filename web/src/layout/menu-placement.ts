const EDGE = 6;

export interface MenuBox {
  x: number;
  y: number;
  width: number;
  height: number;
  viewWidth: number;
  viewHeight: number;
}

/** Keeps a menu 6 pixels inside the window; one that would run off the bottom opens upwards. */
export function placeMenu({ x, y, width, height, viewWidth, viewHeight }: MenuBox): { left: number; top: number } {
  const left = Math.max(EDGE, Math.min(x, viewWidth - width - EDGE));
  const top = y + height > viewHeight - EDGE ? Math.max(EDGE, y - height) : y;
  return { left, top };
}
