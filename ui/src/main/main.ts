import { createApp } from 'vue';
import '../bridge';
import App from './App.vue';
import './style.css';

createApp(App).mount('#app');
