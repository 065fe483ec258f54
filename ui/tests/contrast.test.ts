// Contrast measured from the style sheet itself, in both colour schemes.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const css = readFileSync(join(__dirname, '../src/main/style.css'), 'utf8');

function variables(block: string): Record<string, string> {
  return Object.fromEntries([...block.matchAll(/(--[\w-]+):\s*(#[0-9a-fA-F]{3,8})\s*;/g)].map((m) => [m[1], m[2]]));
}

const light = variables(/^:root\s*{([^}]*)}/m.exec(css)![1]);
const dark = { ...light, ...variables(/prefers-color-scheme:\s*dark\)\s*{\s*:root\s*{([^}]*)}/.exec(css)![1]) };

function channels(hex: string): number[] {
  const digits = hex.slice(1);
  const full = digits.length <= 4 ? [...digits].map((d) => d + d).join('') : digits;
  return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16) / 255);
}

function luminance(hex: string): number {
  const [r, g, b] = channels(hex).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

describe('contrast of the style sheet', () => {
  const focusColour = /:focus-visible\s*{[^}]*outline:\s*\S+\s+solid\s+var\((--[\w-]+)\)/.exec(css)![1];

  it('measures as the guidelines do', () => {
    expect(contrast('#000', '#fff')).toBeCloseTo(21, 5);
    expect(contrast('#20aaf3', '#fff')).toBeLessThan(3);
  });

  it.each([
    ['light', light],
    ['dark', dark],
  ])('the focus ring stands out 3:1 against the page and the cards (%s)', (_scheme, colours) => {
    for (const background of ['--bg', '--bg-alt']) {
      expect(contrast(colours[focusColour], colours[background])).toBeGreaterThanOrEqual(3);
    }
  });

  // A control's edge and state stand out from the page and the cards; the
  // knob (on its track: --bg when off, --control-on when on) from its track.
  it.each([
    ['light', light],
    ['dark', dark],
  ])('controls stand out 3:1 (%s)', (_scheme, colours) => {
    const pairs: [string, string][] = [
      ['--control-border', '--bg'],
      ['--control-border', '--bg-alt'],
      ['--control-on', '--bg'],
      ['--control-on', '--bg-alt'],
      ['--control-on-knob', '--control-on'],
      ['--muted', '--bg'],
    ];
    for (const [part, against] of pairs) {
      expect(contrast(colours[part], colours[against]), `${part} on ${against}`).toBeGreaterThanOrEqual(3);
    }
  });
});
