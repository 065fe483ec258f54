import { createApp } from 'vue';
import '../bridge';
import OverlayPage from './OverlayPage.vue';
import './overlay.css';

createApp(OverlayPage).mount('#overlay');
