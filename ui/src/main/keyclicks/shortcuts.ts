/** The home-row keys by position, left to right, as a US keyboard names them. */
export const homeRow = ['A', 'S', 'D', 'F', 'J', 'K', 'L', ';'] as const;
export type HomeKey = (typeof homeRow)[number];

export interface Shortcut {
  keys: readonly [HomeKey, HomeKey];
  label: string;
  action: string;
}

// The chords the keyboard side recognises, with what the Kestrov then does.
export const shortcuts: readonly Shortcut[] = [
  { keys: ['A', 'S'], label: 'Left click', action: 'Left click' },
  { keys: ['S', 'D'], label: 'Middle click', action: 'Middle click' },
  { keys: ['D', 'F'], label: 'Right click', action: 'Right click' },
  { keys: ['A', 'F'], label: 'Double click', action: 'Double click' },
  { keys: ['J', 'K'], label: 'Drag', action: 'Drag: holds the left button until you press J + K again' },
  { keys: ['K', 'L'], label: 'Center', action: 'Center: the cursor goes to the middle of the screen' },
  { keys: ['L', ';'], label: 'Scroll', action: 'Scroll: move your head to scroll; press L + ; again to stop' },
  { keys: ['J', ';'], label: 'Switch window', action: 'Switch window (Alt+Tab)' },
  { keys: ['F', 'J'], label: 'Paste', action: 'Paste (Ctrl+V)' },
  { keys: ['D', 'K'], label: 'Copy', action: 'Copy (Ctrl+C)' },
  { keys: ['S', 'L'], label: 'Cut', action: 'Cut (Ctrl+X)' },
  { keys: ['A', ';'], label: 'Select all', action: 'Select all (Ctrl+A)' },
];
