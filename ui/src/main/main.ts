import { createApp } from 'vue';
import '../bridge';
import App from './App.vue';

createApp(App).mount('#app');
