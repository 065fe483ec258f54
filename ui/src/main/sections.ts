import { maker, shownAddress } from './maker';

export type SectionId = 'status' | 'feedback' | 'keyclicks' | 'settings' | 'dictation' | 'updates' | 'help' | 'app';

export interface Section {
  id: SectionId;
  label: string;
  description: string;
  /** Sits in the list at the bottom of the sidebar. */
  lower: boolean;
}

export const sections: readonly Section[] = [
  { id: 'status', label: 'Status', description: "See whether Kestrov is connected, and how it's doing.", lower: false },
  {
    id: 'feedback',
    label: 'On-screen feedback',
    description:
      'Briefly shows what Kestrov heard or did, such as a voice command or a key click, next to your cursor.',
    lower: false,
  },
  {
    id: 'keyclicks',
    label: 'Key clicks',
    description: 'Click without moving your hands: press A+S together to left-click, D+F to right-click.',
    lower: false,
  },
  {
    id: 'settings',
    label: 'Kestrov settings',
    description: 'Every setting of your Kestrov on a bigger screen. Changes are saved on the device.',
    lower: false,
  },
  {
    id: 'dictation',
    label: 'Dictation',
    description:
      'Speak, and Kestrov types it for you. Your speech is processed on this computer and never sent online.',
    lower: false,
  },
  {
    id: 'updates',
    label: 'Updates',
    description: `Install new firmware for Kestrov from a file. New versions of Kestrov and this app are on ${shownAddress(maker.website)}.`,
    lower: false,
  },
  {
    id: 'help',
    label: 'Help & About',
    description: 'Versions, the manual, contact details, and diagnostics for support.',
    lower: true,
  },
  {
    id: 'app',
    label: 'App settings',
    description: 'How Kestrov Companion starts and runs on this computer.',
    lower: true,
  },
];
