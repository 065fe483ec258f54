import { homeRow, type HomeKey, type Shortcut } from './shortcuts';

// Drawing units of the home-row chord diagram.
const keySize = 60;
const keyTop = 84;
const keyBottom = 144;
const firstKeyX = 20;
const keyPitch = 76;
const handGap = 40;
const margin = 20;
const adjacentBracketY = 62;
const farBracketY = 26;
const labelAbove = 8;
const labelBelow = 17;
const minHeight = 164;

export interface DiagramKey {
  letter: HomeKey;
  x: number;
  y: number;
  size: number;
}

export interface DiagramBracket {
  label: string;
  keys: readonly [HomeKey, HomeKey];
  /** An SVG path: up or down from the keys, across, and back. */
  path: string;
  labelX: number;
  labelY: number;
  /** The room the label has before it meets its neighbour's. */
  labelRoom: number;
}

export interface ChordDiagram {
  width: number;
  height: number;
  keys: DiagramKey[];
  brackets: DiagramBracket[];
  /** What the drawing says to someone who can't see it. */
  description: string;
}

const keyX = (index: number) => firstKeyX + keyPitch * index + (index >= 4 ? handGap : 0);
const centre = (index: number) => keyX(index) + keySize / 2;
const sameHand = (a: number, b: number) => a < 4 === b < 4;

function bracket(shortcut: Shortcut): DiagramBracket {
  const [a, b] = shortcut.keys.map((k) => homeRow.indexOf(k));
  const left = Math.min(a, b);
  const right = Math.max(a, b);
  if (sameHand(left, right)) {
    const adjacent = right - left === 1;
    const y = adjacent ? adjacentBracketY : farBracketY;
    // Adjacent keys get a short bracket inside their centres, wider pairs reach outside them.
    const inset = adjacent ? 10 : -10;
    const x1 = centre(left) + inset;
    const x2 = centre(right) - inset;
    return {
      label: shortcut.label,
      keys: shortcut.keys,
      path: `M ${x1} ${keyTop} V ${y} H ${x2} V ${keyTop}`,
      labelX: (x1 + x2) / 2,
      labelY: y - labelAbove,
      labelRoom: adjacent ? keyPitch - 6 : x2 - x1,
    };
  }
  const y = 166 + ((right - left - 1) / 2) * 28;
  return {
    label: shortcut.label,
    keys: shortcut.keys,
    path: `M ${centre(left)} ${keyBottom} V ${y} H ${centre(right)} V ${keyBottom}`,
    // Every label across the hands sits in the gap between F and J.
    labelX: (centre(3) + centre(4)) / 2,
    labelY: y + labelBelow,
    // Between the lines of the next bracket out (D + K for the first).
    labelRoom: centre(5) - centre(2) - 8,
  };
}

export function chordDiagram(list: readonly Shortcut[]): ChordDiagram {
  const brackets = list.map(bracket);
  const lowest = Math.max(0, ...brackets.map((b) => b.labelY));
  return {
    width: keyX(homeRow.length - 1) + keySize + margin,
    height: Math.max(minHeight, lowest + 12),
    keys: homeRow.map((letter, index) => ({ letter, x: keyX(index), y: keyTop, size: keySize })),
    brackets,
    description: `Home-row chords. ${list.map((s) => `${s.keys[0]} + ${s.keys[1]}: ${s.label}`).join(', ')}.`,
  };
}
